// SPDX-License-Identifier: MIT
#include "cli/command_line.h"
#include "cli/command_table.h"
#include "cli/destination.h"
#include "utf8_locale.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A full disk or a file-size limit must fail the write, so the temporary
    // output file can be removed, rather than end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    CallsTool::noteInheritedDescriptors();
    Utf8Locale::chooseBeforeQt();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dialvane-calls"));
    return CallsTool::run(QCoreApplication::arguments(), CallsTool::commandTable());
}
