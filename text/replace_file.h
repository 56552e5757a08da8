// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace ReplaceFile {

// Puts bytes at path as a whole new file: they are written into a new file
// beside it, flushed to the disk, and that file is renamed over the name.
// A reader sees the old file or the whole new one, never a part; a link at
// path is replaced, never followed, and its target left alone; a file that
// cannot be written whole leaves the old one as it was and nothing beside it.
// The new file keeps the mode of the regular file it replaces; in place of
// nothing or a link it has an ordinary file's (0666 less the umask).
// Returns 0, or the errno of the step that failed.
int write(const QString &path, const QByteArray &bytes);

} // namespace ReplaceFile
