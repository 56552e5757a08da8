// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// A PostgreSQL server of the test's own: its Unix socket in its own folder,
// and TCP only when asked, on the loopback address at a port the kernel
// found free. Run as the unprivileged user (initdb refuses root). Its
// superuser, Superuser, logs in without a password.
class PgServer
{
public:
    static constexpr const char *Superuser = "dialvane";

    struct Options
    {
        // Also listen on 127.0.0.1; otherwise on the socket alone (port 5432,
        // which no other server sees: the socket's folder is the server's).
        bool tcp = false;
        // Every role but the superuser gives its password, as on a team's
        // server; or, with othersTrusted, only the roles in withPassword do.
        bool othersTrusted = false;
        QStringList withPassword;
    };

    PgServer() = default;
    explicit PgServer(const Options &options) : m_options(options) {}
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // initdb and up(); false with why said.
    bool start(QString &why);
    // Runs the server on its data, again after down() or crash().
    bool up(QString &why);
    bool down(QString &why);
    // Stopped at once, as a crash would leave it; up() recovers it.
    bool crash(QString &why);

    // The folder of the socket, which a connection string names as its host.
    QString socketFolder() const { return m_dir.path(); }
    // The folder of the server's programs (initdb, pg_ctl, psql).
    QString programs() const { return m_bin; }
    // Keyword strings as a desk gives them: over the socket, or over TCP
    // (with Options::tcp only).
    QString connection(const QString &database, const QString &role = QString::fromLatin1(Superuser)) const;
    QString tcpConnection(const QString &database, const QString &role = QString::fromLatin1(Superuser)) const;
    QString uri(const QString &database, const QString &role = QString::fromLatin1(Superuser)) const;

    // One statement run as the superuser in database; empty on success,
    // else why.
    QString exec(const QString &database, const QByteArray &sql) const;
    // The first column of what sql returns, as the superuser in database.
    QStringList values(const QString &database, const QByteArray &sql) const;
    // Asks sql again and again, on one connection, until it returns a row
    // (true) or timeoutMs have passed.
    bool waitForRow(const QString &database, const QByteArray &sql, int timeoutMs) const;

private:
    QByteArray hba() const;
    bool pgCtl(const QStringList &args, QString &why);
    bool asServerUser(const QString &program, const QStringList &args, QString &why);
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    Options m_options;
    QTemporaryDir m_dir{QStringLiteral("/tmp/dvpg-XXXXXX")};
    QString m_bin;
    int m_port = 5432;
    bool m_running = false;
};

} // namespace TestSupport
