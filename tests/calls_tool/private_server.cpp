// SPDX-License-Identifier: MIT
#include "private_server.h"

#include "as_nobody.h"
#include "files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <libpq-fe.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port no one listens on now; another program could take it before the
// server does, in which case starting fails and says so.
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return port;
}

const char *const Hba = "local all secured scram-sha-256\n"
                        "local all all trust\n"
                        "host all secured 127.0.0.1/32 scram-sha-256\n"
                        "host all all 127.0.0.1/32 trust\n";

} // namespace

bool PrivateServer::start(QString &why)
{
    if (!m_dir.isValid()) {
        why = QStringLiteral("no temporary folder");
        return false;
    }
    const QStringList found =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (found.isEmpty()) {
        why = QStringLiteral("PostgreSQL's server is not installed (the Debian package postgresql)");
        return false;
    }
    m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(found.last());
    m_port = freePort();
    if (m_port == 0) {
        why = QStringLiteral("no free port on the loopback address");
        return false;
    }
    if (::geteuid() == 0
        && ::chown(QFile::encodeName(m_dir.path()).constData(), TestSupport::NobodyId, TestSupport::NobodyId) != 0) {
        why = QStringLiteral("cannot give the folder to nobody");
        return false;
    }
    if (!asServerUser(QStringLiteral("initdb"),
                      {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("dialvane"),
                       QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                       QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
                      why))
        return false;
    if (!TestSupport::writeFileBytes(dataDir() + QStringLiteral("/pg_hba.conf"), Hba)) {
        why = QStringLiteral("cannot write pg_hba.conf");
        return false;
    }
    if (!up(why))
        return false;
    why = exec(QStringLiteral("postgres"), "CREATE ROLE secured LOGIN PASSWORD 'right'");
    return why.isEmpty();
}

bool PrivateServer::up(QString &why)
{
    return asServerUser(
        QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
         QStringLiteral("-o"),
         QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_dir.path()).arg(m_port),
         QStringLiteral("-w"), QStringLiteral("start")},
        why);
}

bool PrivateServer::crash(QString &why)
{
    return asServerUser(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
                         QStringLiteral("-w"), QStringLiteral("stop")},
                        why);
}

bool PrivateServer::down(QString &why)
{
    return asServerUser(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                         QStringLiteral("-w"), QStringLiteral("stop")},
                        why);
}

QString PrivateServer::connection(const QString &database, const QString &user) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4").arg(m_dir.path()).arg(m_port).arg(database, user);
}

QString PrivateServer::tcpConnection(const QString &database, const QString &user) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3").arg(m_port).arg(database, user);
}

QString PrivateServer::exec(const QString &database, const QByteArray &sql) const
{
    PGconn *pg = PQconnectdb(connection(database).toUtf8().constData());
    PGresult *result = PQexec(pg, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    QString why =
        status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? QString() : QString::fromUtf8(PQerrorMessage(pg));
    PQclear(result);
    PQfinish(pg);
    return why;
}

QStringList PrivateServer::values(const QString &database, const QByteArray &sql) const
{
    QStringList out;
    PGconn *pg = PQconnectdb(connection(database).toUtf8().constData());
    PGresult *result = PQexec(pg, sql.constData());
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        out << QStringLiteral("<error> ") + QString::fromUtf8(PQerrorMessage(pg));
    for (int r = 0; PQresultStatus(result) == PGRES_TUPLES_OK && r < PQntuples(result); ++r)
        out << QString::fromUtf8(PQgetvalue(result, r, 0), PQgetlength(result, r, 0));
    PQclear(result);
    PQfinish(pg);
    return out;
}

bool PrivateServer::waitForRow(const QString &database, const QByteArray &sql, int timeoutMs) const
{
    PGconn *pg = PQconnectdb(connection(database).toUtf8().constData());
    QElapsedTimer timer;
    timer.start();
    bool found = false;
    while (!found && timer.elapsed() < timeoutMs && PQstatus(pg) == CONNECTION_OK) {
        PGresult *result = PQexec(pg, sql.constData());
        found = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0;
        PQclear(result);
    }
    PQfinish(pg);
    return found;
}

bool PrivateServer::asServerUser(const QString &program, const QStringList &args, QString &why)
{
    QProcess process;
    process.setChildProcessModifier(TestSupport::becomeNobodyOrExit);
    process.setWorkingDirectory(m_dir.path());
    process.start(m_bin + program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError())
              + TestSupport::fileBytes(m_dir.filePath(QStringLiteral("log")));
        return false;
    }
    return true;
}
