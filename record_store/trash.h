// SPDX-License-Identifier: MIT
#pragma once

// The move of the data file into the desktop's trash, from where the user
// can put it back. It either moves the file there, leaving the name free, or
// says that no trash can take it and changes nothing, or fails.

#include "data_file.h"

#include <QString>

struct stat;

namespace PhoneData::detail {

// Moves the file at path, whose directory entry is `entry` (already checked
// to be the locked file), into a trash. trashed says whether it went; false
// with a success: no trash could take it, and nothing was changed.
Status moveToTrash(const QString &path, const struct stat &entry, bool &trashed);

} // namespace PhoneData::detail
