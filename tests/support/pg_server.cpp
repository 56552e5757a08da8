// SPDX-License-Identifier: MIT
#include "pg_server.h"

#include "as_nobody.h"
#include "files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <utility>

#include <libpq-fe.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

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

} // namespace

PgServer::~PgServer()
{
    QString why;
    if (m_running)
        down(why);
}

bool PgServer::start(QString &why)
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
    if (m_options.tcp && (m_port = freePort()) == 0) {
        why = QStringLiteral("no free port on the loopback address");
        return false;
    }
    if (::geteuid() == 0 && ::chown(QFile::encodeName(m_dir.path()).constData(), NobodyId, NobodyId) != 0) {
        why = QStringLiteral("cannot give the folder to nobody");
        return false;
    }
    if (!asServerUser(QStringLiteral("initdb"),
                      {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QString::fromLatin1(Superuser),
                       QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                       QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
                      why))
        return false;
    if (!writeFileBytes(QDir(dataDir()).filePath(QStringLiteral("pg_hba.conf")), hba())) {
        why = QStringLiteral("cannot write pg_hba.conf");
        return false;
    }
    return up(why);
}

bool PgServer::up(QString &why)
{
    // Already running: nothing to do (a case's guard may bring it up again).
    if (m_running)
        return true;
    const QString listen = m_options.tcp ? QStringLiteral("127.0.0.1") : QStringLiteral("''");
    m_running = pgCtl(
        {QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
         QStringLiteral("-k %1 -p %2 -c listen_addresses=%3 -c fsync=off").arg(m_dir.path()).arg(m_port).arg(listen),
         QStringLiteral("-w"), QStringLiteral("start")},
        why);
    return m_running;
}

bool PgServer::down(QString &why)
{
    m_running = false;
    return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}, why);
}

bool PgServer::crash(QString &why)
{
    m_running = false;
    return pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                 why);
}

// The first line that matches a connection decides: the superuser without a
// password, for the test's own set-up; then the roles that give theirs, as
// scram-sha-256 asks it; then everyone else.
QByteArray PgServer::hba() const
{
    using Rule = std::pair<QByteArray, QByteArray>; // role, method
    QList<Rule> rules{Rule(Superuser, "trust")};
    for (const QString &role : m_options.withPassword)
        rules.append(Rule(role.toUtf8(), "scram-sha-256"));
    rules.append(Rule("all", m_options.othersTrusted ? "trust" : "scram-sha-256"));
    QByteArray lines;
    for (const auto &[role, method] : rules) {
        lines += "local all " + role + ' ' + method + '\n';
        if (m_options.tcp)
            lines += "host all " + role + " 127.0.0.1/32 " + method + '\n';
    }
    return lines;
}

QString PgServer::connection(const QString &database, const QString &role) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4").arg(m_dir.path()).arg(m_port).arg(database, role);
}

QString PgServer::tcpConnection(const QString &database, const QString &role) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3").arg(m_port).arg(database, role);
}

QString PgServer::uri(const QString &database, const QString &role) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(role, database, m_dir.path()).arg(m_port);
}

QString PgServer::exec(const QString &database, const QByteArray &sql) const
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

QStringList PgServer::values(const QString &database, const QByteArray &sql) const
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

bool PgServer::waitForRow(const QString &database, const QByteArray &sql, int timeoutMs) const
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

bool PgServer::pgCtl(const QStringList &args, QString &why)
{
    return asServerUser(QStringLiteral("pg_ctl"), QStringList{QStringLiteral("-D"), dataDir()} + args, why);
}

bool PgServer::asServerUser(const QString &program, const QStringList &args, QString &why)
{
    QProcess process;
    process.setChildProcessModifier(becomeNobodyOrExit);
    process.setWorkingDirectory(m_dir.path());
    process.start(m_bin + program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError())
              + fileBytes(m_dir.filePath(QStringLiteral("log")));
        return false;
    }
    return true;
}

} // namespace TestSupport
