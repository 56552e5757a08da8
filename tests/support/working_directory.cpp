// SPDX-License-Identifier: MIT
#include "working_directory.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace TestSupport {

// Enters a temporary folder and, when destroyed, leaves it and gives the owner full access again
// before the member m_dir removes it.
WorkingDirectory::WorkingDirectory() : m_previous(QDir::currentPath())
{
    m_entered = m_dir.isValid() && QDir::setCurrent(m_dir.path());
}

WorkingDirectory::~WorkingDirectory()
{
    QDir::setCurrent(m_previous);
    if (m_dir.isValid())
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
}

} // namespace TestSupport
