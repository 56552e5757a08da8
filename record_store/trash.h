// SPDX-License-Identifier: MIT
#pragma once

// The move of the data file into the desktop's trash, as the freedesktop.org
// trash standard lays it out, from where the user or a file manager can
// put it back. It either moves the file there, with a flushed .trashinfo that
// names where it came from, or says that no trash can take it and changes
// nothing, or fails and changes nothing. It never writes through a link it
// did not check, and never removes a file that reached a trash.

#include "data_file.h"

#include <QByteArray>
#include <QString>

#include <ctime>

struct stat;

namespace PhoneData::detail {

// Moves the file at path, whose directory entry is `entry` (already checked
// to be the locked file), into a trash. trashed says whether it went; false
// with a success: no trash could take it, and nothing was changed.
Status moveToTrash(const QString &path, const struct stat &entry, bool &trashed);

// The pieces of a .trashinfo, on their own for the tests: the path as a URL
// path (every byte but the unreserved ones and "/" percent-encoded), and the
// whole information file for an absolute original path and a local time.
QByteArray trashInfoPath(const QByteArray &absolutePath);
QByteArray trashInfo(const QByteArray &absolutePath, std::time_t when);

} // namespace PhoneData::detail
