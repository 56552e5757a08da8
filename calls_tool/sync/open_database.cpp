// SPDX-License-Identifier: MIT
#include "sync/open_database.h"

#include "sync/postgres.h"
#include "sync/sqlite.h"

namespace CallsTool {

std::unique_ptr<SyncDatabase> openDatabase(const QString &database, QString &error)
{
    if (databaseKind(database) == DatabaseKind::Postgres)
        return connectPostgres(database, error);
    return openSqlite(database, error);
}

} // namespace CallsTool
