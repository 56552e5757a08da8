// SPDX-License-Identifier: MIT
#include "sync/open_database.h"

#include "sync/postgres.h"
#include "sync/sqlite.h"

namespace CallsTool {

std::unique_ptr<SyncDatabase> openDatabase(const QString &database, QString &error, bool *retry)
{
    bool again = false;
    std::unique_ptr<SyncDatabase> db = databaseKind(database) == DatabaseKind::Postgres
                                           ? connectPostgres(database, error, again)
                                           : openSqlite(database, error, again);
    if (retry)
        *retry = again;
    return db;
}

} // namespace CallsTool
