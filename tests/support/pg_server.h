// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// A PostgreSQL server of the test's own, on a Unix socket in its own folder
// and no TCP port, run as the unprivileged user (initdb refuses root). Its
// superuser, Superuser, logs in without a password; every other role needs
// its password, as on a team's server.
class PgServer
{
public:
    static constexpr const char *Superuser = "dialvane";

    PgServer() = default;
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // initdb and start; false with why said.
    bool start(QString &why);
    bool stop(QString &why);

    // The folder of the socket, which a connection string names as its host.
    QString socketFolder() const { return m_dir.path(); }
    // The folder of the server's programs (initdb, pg_ctl, psql).
    QString programs() const { return m_bin; }
    // A keyword connection string to database as role.
    QString connection(const QString &database, const QString &role = QString::fromLatin1(Superuser)) const;

private:
    bool asServerUser(const QString &program, const QStringList &args, QString &why);
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    QTemporaryDir m_dir{QStringLiteral("/tmp/dvpg-XXXXXX")};
    QString m_bin;
    bool m_running = false;
};

} // namespace TestSupport
