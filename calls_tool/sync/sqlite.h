// SPDX-License-Identifier: MIT
#pragma once

#include "sync/database.h"

#include <QString>

#include <memory>

// The SQLite back end of sync, linked in.
namespace CallsTool {

// Opens the file, made if missing; on failure null, and error says why.
std::unique_ptr<SyncDatabase> openSqlite(const QString &file, QString &error);

} // namespace CallsTool
