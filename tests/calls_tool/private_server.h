// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: its Unix socket in its own folder,
// and TCP on the loopback address at a port the kernel found free, run as
// the unprivileged user (initdb refuses root). Trust for every role but
// "secured", which needs its password.
class PrivateServer
{
public:
    bool start(QString &why);
    bool up(QString &why);
    // Stopped at once, as a crash would leave it; up() recovers it.
    bool crash(QString &why);
    bool down(QString &why);

    // Keyword strings as a desk gives them: over the socket, or over TCP.
    QString connection(const QString &database, const QString &user = QStringLiteral("dialvane")) const;
    QString tcpConnection(const QString &database, const QString &user = QStringLiteral("dialvane")) const;
    // One statement run as the owner in database; empty on success, else why.
    QString exec(const QString &database, const QByteArray &sql) const;
    // The first column of what sql returns, as the owner in database.
    QStringList values(const QString &database, const QByteArray &sql) const;
    // Asks sql again and again, on one connection, until it returns a row
    // (true) or timeoutMs have passed.
    bool waitForRow(const QString &database, const QByteArray &sql, int timeoutMs) const;

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    bool asServerUser(const QString &program, const QStringList &args, QString &why);

    QTemporaryDir m_dir{QStringLiteral("/tmp/dvpg-XXXXXX")};
    QString m_bin;
    int m_port = 0;
};
