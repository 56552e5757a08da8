// SPDX-License-Identifier: MIT
#pragma once

#include "sync/database.h"

#include <QString>

#include <memory>

namespace CallsTool {

// Opens (an SQLite file is created if missing) or connects; on failure null,
// error says why, and retry (when given) whether the same may pass later.
std::unique_ptr<SyncDatabase> openDatabase(const QString &database, QString &error, bool *retry = nullptr);

} // namespace CallsTool
