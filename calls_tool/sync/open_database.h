// SPDX-License-Identifier: MIT
#pragma once

#include "sync/database.h"

#include <QString>

#include <memory>

namespace CallsTool {

// Opens (an SQLite file is created if missing) or connects; on failure null,
// and error says why.
std::unique_ptr<SyncDatabase> openDatabase(const QString &database, QString &error);

} // namespace CallsTool
