// SPDX-License-Identifier: MIT
#include "pg_server.h"

#include "as_nobody.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace TestSupport {

PgServer::~PgServer()
{
    QString why;
    if (m_running)
        stop(why);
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
    // The superuser without a password, for the test's own set-up; every
    // other role with its password, as scram-sha-256 asks it.
    const QString hba = QDir(dataDir()).filePath(QStringLiteral("pg_hba.conf"));
    if (!writeFileBytes(hba, QByteArray("local all ") + Superuser + " trust\nlocal all all scram-sha-256\n")) {
        why = QStringLiteral("cannot write pg_hba.conf");
        return false;
    }
    m_running = asServerUser(QStringLiteral("pg_ctl"),
                             {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                              m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
                              QStringLiteral("-k %1 -c listen_addresses='' -c fsync=off").arg(m_dir.path()),
                              QStringLiteral("-w"), QStringLiteral("start")},
                             why);
    return m_running;
}

bool PgServer::stop(QString &why)
{
    m_running = false;
    return asServerUser(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                         QStringLiteral("-w"), QStringLiteral("stop")},
                        why);
}

QString PgServer::connection(const QString &database, const QString &role) const
{
    return QStringLiteral("host=%1 dbname=%2 user=%3").arg(m_dir.path(), database, role);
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
