// SPDX-License-Identifier: MIT
#pragma once

#include "sync/database.h"

#include <QString>

#include <memory>

// The SQLite back end of sync, linked in.
namespace CallsTool {

// Opens the file, made if missing; on failure null, error says why, and
// retry whether the same may pass later.
std::unique_ptr<SyncDatabase> openSqlite(const QString &file, QString &error, bool &retry);

} // namespace CallsTool
