// SPDX-License-Identifier: MIT
#include "sync/database.h"

#include <QRegularExpression>

namespace CallsTool {

DatabaseKind databaseKind(const QString &database)
{
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    if (database.startsWith(QLatin1String("postgresql://")) || database.startsWith(QLatin1String("postgres://"))
        || keyword.match(database).hasMatch())
        return DatabaseKind::Postgres;
    return DatabaseKind::Sqlite;
}

} // namespace CallsTool
