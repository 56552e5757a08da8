// SPDX-License-Identifier: MIT
#include "pg_database.h"

#include "files.h"
#include "tool_run.h"

#include <QFile>
#include <QProcessEnvironment>

namespace TestSupport {

bool makeLoginRoles(const PgServer &server, const QStringList &roles, const QString &password, QString &why)
{
    for (const QString &role : roles) {
        why = server.exec(QStringLiteral("postgres"),
                          "CREATE ROLE " + role.toUtf8() + " LOGIN PASSWORD '" + password.toUtf8() + "'");
        if (!why.isEmpty()) {
            why = QStringLiteral("CREATE ROLE %1: %2").arg(role, why);
            return false;
        }
    }
    return true;
}

QString passwordFile(const PgServer &server)
{
    return server.socketFolder() + QStringLiteral("/pgpass");
}

QString writePasswordFile(const PgServer &server, const QString &password, QString &why)
{
    // libpq reads the file only when no one else may.
    QString path = passwordFile(server);
    if (!writeFileBytes(path, (server.socketFolder() + QStringLiteral(":*:*:*:") + password + '\n').toUtf8())
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
        why = QStringLiteral("cannot write ") + path;
        return QString();
    }
    return path;
}

Run runToolWithPasswords(const PgServer &server, const QStringList &args, const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSFILE"), passwordFile(server));
    return runTool(args, environment, 60000, folder);
}

QString freshDatabase(const PgServer &server, const QString &name, QString &why, const QString &owner, Tables tables)
{
    why = server.exec(QStringLiteral("postgres"), "CREATE DATABASE " + name.toUtf8() + " OWNER " + owner.toUtf8());
    if (!why.isEmpty()) {
        why = QStringLiteral("CREATE DATABASE: ") + why;
        return QString();
    }
    QString connection = server.connection(name, owner);
    if (tables == Tables::None)
        return connection;
    const Run setup = runToolWithPasswords(server, {QStringLiteral("setup"), connection});
    if (setup.exitCode != 0) {
        why = QStringLiteral("setup: ") + QString::fromUtf8(setup.err);
        return QString();
    }
    return connection;
}

} // namespace TestSupport
