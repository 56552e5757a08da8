// SPDX-License-Identifier: MIT
// sync where the database fails or waits: a desk stopped half way, the
// server gone during a COPY, refusals that stay, and what the output may
// never show. Against a PostgreSQL server of the suite's own.
#include "files.h"
#include "pg_database.h"
#include "pg_server.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::toolPath;
using TestSupport::writeFileBytes;

namespace {

const QString FileName = QStringLiteral("PrevCallers.dat");
const QByteArray Blank(830, ' ');
// How long a follower or a stopped sync may take to show what it did; each
// wait ends as soon as the condition holds.
constexpr int Wait = 60000;

QByteArray logOf(int first, int count)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(count + 1) * 830);
    for (int n = first; n < first + count; ++n)
        bytes += TestSupport::callRecord({"Company " + QByteArray::number(n), "Caller", "10:00:00", "22.12.2026",
                                          "Problem " + QByteArray::number(n), "Response", "Action", "Marwenna"});
    return bytes + Blank;
}

// Enough calls that a first sync spends a while in its COPY.
constexpr int BigLog = 100000;

const QByteArray CopyRunning = "SELECT pid FROM pg_stat_activity WHERE application_name = 'dialvane-calls sync' "
                               "AND state = 'active' AND query LIKE 'COPY calls%'";

QStringList syncArgs(const QString &database, const QString &desk, const QString &file, bool follow = false)
{
    QStringList args{QStringLiteral("sync"),   database, QStringLiteral("--desk"), desk,
                     QStringLiteral("--file"), file};
    if (follow)
        args << QStringLiteral("--follow");
    return args;
}

// A process's state letter in /proc: T while it is stopped.
char processState(qint64 pid)
{
    const QByteArray stat = TestSupport::fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
}

QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The test's thread in a network namespace of its own while this lives:
// a loopback of its own, whose packet filter nothing outside sees, shared
// by every process the thread starts meanwhile.
class OwnNetwork
{
public:
    OwnNetwork() = default;
    OwnNetwork(const OwnNetwork &) = delete;
    OwnNetwork &operator=(const OwnNetwork &) = delete;
    ~OwnNetwork()
    {
        if (m_inside)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }

    // Empty once inside with the loopback up, else why not.
    QString enter()
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0)
            return systemError(QStringLiteral("/proc/thread-self/ns/net"));
        if (::unshare(CLONE_NEWNET) != 0)
            return systemError(QStringLiteral("unshare(CLONE_NEWNET)"));
        m_inside = true;
        // A new namespace's loopback is down, and has its address once up.
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request = {};
        std::memcpy(request.ifr_name, "lo", 3);
        bool up = socket >= 0 && ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        up = up && ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
        QString why = up ? QString() : systemError(QStringLiteral("the loopback up"));
        if (socket >= 0)
            ::close(socket);
        return why;
    }

private:
    int m_home = -1;
    bool m_inside = false;
};

// nft reading rules from its standard input; empty on success, else why.
QString nft(const QByteArray &rules)
{
    QProcess process;
    process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    if (!process.waitForStarted())
        return QStringLiteral("nft cannot be run (the Debian package nftables)");
    process.write(rules);
    process.closeWriteChannel();
    if (!process.waitForFinished(Wait) || process.exitCode() != 0)
        return QStringLiteral("nft: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// Every TCP packet in the namespace is lost, as a laptop's are once it is
// suspended: nothing answers, nothing is refused.
const QByteArray DropTcp =
    "table inet vanished {\n"
    "  chain input { type filter hook input priority 0; policy accept; meta l4proto tcp drop; }\n"
    "}\n";
const QByteArray PassTcp = "delete table inet vanished\n";

const QByteArray TcpSessions =
    "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'dialvane-calls sync' "
    "AND client_addr IS NOT NULL";

} // namespace

class TestSyncErrors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void stoppedDeskHoldsUpNoOther();
    void vanishedDeskLetsGo();
    void serverGoneDuringCopy_data();
    void serverGoneDuringCopy();
    void refusalThatStays_data();
    void refusalThatStays();
    void serverDownIsWaitedFor_data();
    void serverDownIsWaitedFor();
    void noSecretInTheOutput_data();
    void noSecretInTheOutput();
    void sqliteLinkToNothing_data();
    void sqliteLinkToNothing();

private:
    QString freshDatabase();

    std::unique_ptr<TestSupport::PgServer> m_server;
    int m_databases = 0;
    QString m_name; // of the last fresh database
    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
};

void TestSyncErrors::initTestCase()
{
    // TCP as well, and no password but secured's.
    TestSupport::PgServer::Options options;
    options.tcp = true;
    options.othersTrusted = true;
    options.withPassword = QStringList{QStringLiteral("secured")};
    m_server = std::make_unique<TestSupport::PgServer>(options);
    QString why;
    if (!m_server->start(why))
        QFAIL(qPrintable(QStringLiteral("the PostgreSQL server did not start: ") + why));
    QVERIFY2(TestSupport::makeLoginRoles(*m_server, {QStringLiteral("secured")}, QStringLiteral("right"), why),
             qPrintable(why));
}

void TestSyncErrors::cleanupTestCase()
{
    m_dir.reset();
    QString why;
    if (m_server)
        QVERIFY2(m_server->down(why), qPrintable(why));
}

void TestSyncErrors::init()
{
    m_dir.reset();
    m_dir = std::make_unique<TestSupport::WorkingDirectory>();
    QVERIFY(m_dir->isValid());
}

QString TestSyncErrors::freshDatabase()
{
    m_name = QStringLiteral("case%1").arg(++m_databases);
    QString why;
    QString connection = TestSupport::freshDatabase(*m_server, m_name, why);
    if (connection.isEmpty())
        qWarning("%s", qPrintable(why));
    return connection;
}

// North stops (SIGSTOP) in the middle of its COPY, its transaction open:
// south's sync and a summary go through all the same, and so does the rest
// of north's once it carries on. Another sync of north itself waits for north's lock,
// up to the lock timeout, and then says what kept it.
void TestSyncErrors::stoppedDeskHoldsUpNoOther()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    QVERIFY(writeFileBytes(QStringLiteral("south.dat"), logOf(1, 2)));
    QCOMPARE(runTool(syncArgs(db, QStringLiteral("south"), QStringLiteral("south.dat"))).exitCode, 0);
    QVERIFY(writeFileBytes(QStringLiteral("north.dat"), logOf(1, BigLog)));

    QProcess north;
    north.start(toolPath(), syncArgs(db, QStringLiteral("north"), QStringLiteral("north.dat")));
    QVERIFY(north.waitForStarted());
    const auto resume = qScopeGuard([&] { ::kill(pid_t(north.processId()), SIGCONT); });
    QVERIFY2(m_server->waitForRow(m_name, CopyRunning, Wait), "north's sync never began its COPY");
    QCOMPARE(::kill(pid_t(north.processId()), SIGSTOP), 0);
    QTRY_COMPARE_WITH_TIMEOUT(processState(north.processId()), 'T', Wait);
    QCOMPARE(m_server->values(m_name, "SELECT count(*) FROM calls WHERE desk = 'north'"), QStringList{"0"});

    QVERIFY(writeFileBytes(QStringLiteral("south.dat"), logOf(1, 3)));
    const Run south = runTool(syncArgs(db, QStringLiteral("south"), QStringLiteral("south.dat")));
    QCOMPARE(south.err, QByteArray());
    QCOMPARE(south.out, QByteArray("desk south: 1 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    const Run summary = runTool({QStringLiteral("summary"), QStringLiteral("--database"), db});
    QCOMPARE(summary.err, QByteArray());
    QVERIFY2(summary.out.startsWith("Calls: 3\n"), summary.out.constData());
    QCOMPARE(processState(north.processId()), 'T');

    const Run again = runTool(syncArgs(db + QStringLiteral(" options='-c lock_timeout=1s'"),
                                       QStringLiteral("north"), QStringLiteral("north.dat")));
    QCOMPARE(again.exitCode, 3);
    QVERIFY2(
        again.err.startsWith("dialvane-calls: the database: another sync of desk north held a lock too long: "),
        again.err.constData());
    QCOMPARE(processState(north.processId()), 'T');

    QCOMPARE(::kill(pid_t(north.processId()), SIGCONT), 0);
    QVERIFY(north.waitForFinished(Wait));
    QCOMPARE(north.readAllStandardError(), QByteArray());
    QCOMPARE(north.exitCode(), 0);
    QCOMPARE(m_server->values(m_name, "SELECT desk || ' ' || count(*) FROM calls GROUP BY desk ORDER BY desk"),
             (QStringList{QStringLiteral("north %1").arg(BigLog), QStringLiteral("south 3")}));
}

// North syncs over TCP and is stopped in the middle of its COPY, its packets
// lost from then on: a laptop suspended, or gone from the network. The
// server's keepalives end north's session within about a minute, where the
// system's default would wait two hours, and with it north's lock: another
// sync of north then goes through. All of it inside a network namespace of
// the test's own, with a server of its own there; the session is watched
// over the Unix socket, which the lost TCP packets do not touch.
void TestSyncErrors::vanishedDeskLetsGo()
{
    if (::geteuid() != 0)
        QSKIP("needs root, for a network namespace of the test's own whose TCP packets it can drop");
    OwnNetwork network;
    const QString entered = network.enter();
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    TestSupport::PgServer::Options overTcp;
    overTcp.tcp = true;
    TestSupport::PgServer server(overTcp);
    QString why;
    QVERIFY2(server.start(why), qPrintable(why));
    const auto stopServer = qScopeGuard([&] { server.down(why); });
    const QString name = QStringLiteral("vanished");
    QCOMPARE(server.exec(QStringLiteral("postgres"), "CREATE DATABASE " + name.toUtf8()), QString());
    const Run setup = runTool({QStringLiteral("setup"), server.connection(name)});
    QVERIFY2(setup.exitCode == 0, setup.err.constData());
    QVERIFY(writeFileBytes(QStringLiteral("north.dat"), logOf(1, BigLog)));

    QProcess north;
    north.start(toolPath(),
                syncArgs(server.tcpConnection(name), QStringLiteral("north"), QStringLiteral("north.dat")));
    QVERIFY(north.waitForStarted());
    const auto resume = qScopeGuard([&] {
        nft(PassTcp);
        ::kill(pid_t(north.processId()), SIGCONT);
    });
    QVERIFY2(server.waitForRow(name, CopyRunning + " AND client_addr IS NOT NULL", Wait),
             "north's sync never began its COPY over TCP");
    QCOMPARE(::kill(pid_t(north.processId()), SIGSTOP), 0);
    QTRY_COMPARE_WITH_TIMEOUT(processState(north.processId()), 'T', Wait);
    const QString dropped = nft(DropTcp);
    QVERIFY2(dropped.isEmpty(), qPrintable(dropped));
    QCOMPARE(server.values(name, TcpSessions), QStringList{"1"});

    // A loop of its own, not QTRY, which on a failure waits as long again,
    // past the test function's time limit.
    QElapsedTimer gone;
    gone.start();
    while (server.values(name, TcpSessions) != QStringList{"0"} && gone.elapsed() < 120000)
        QTest::qWait(250);
    QCOMPARE(server.values(name, TcpSessions), QStringList{"0"});
    qInfo("north's session ended %.1f s after its packets were lost", double(gone.elapsed()) / 1000);
    const QStringList overSocket =
        syncArgs(server.connection(name), QStringLiteral("north"), QStringLiteral("north.dat"));
    const Run again = runTool(overSocket, std::function<void()>(), 2 * Wait);
    QCOMPARE(again.err, QByteArray());
    QCOMPARE(again.out, QStringLiteral("desk north: %1 new, 0 changed, 0 no longer in the log, 0 back in the log\n")
                            .arg(BigLog)
                            .toUtf8());

    // Woken on the network again, north finds its session gone and says so;
    // no call counts twice.
    QCOMPARE(nft(PassTcp), QString());
    QCOMPARE(::kill(pid_t(north.processId()), SIGCONT), 0);
    QVERIFY(north.waitForFinished(Wait));
    const QByteArray err = north.readAllStandardError();
    QCOMPARE(north.exitCode(), 3);
    QVERIFY2(err.startsWith("dialvane-calls: the database: "), err.constData());
    QCOMPARE(server.values(name, "SELECT count(*) || ' ' || count(DISTINCT position) FROM calls"),
             QStringList{QStringLiteral("%1 %1").arg(BigLog)});
}

void TestSyncErrors::serverGoneDuringCopy_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("one sync") << false;
    QTest::newRow("--follow") << true;
}

// The server stops at once in the middle of a first sync's COPY. One sync
// ends naming why; the follower says why, tries again, and once the server
// is back every call is there, once.
void TestSyncErrors::serverGoneDuringCopy()
{
    QFETCH(bool, follow);
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    QVERIFY(writeFileBytes(FileName, logOf(1, BigLog)));
    QProcess sync;
    sync.start(toolPath(), syncArgs(db, QStringLiteral("d"), FileName, follow));
    QVERIFY(sync.waitForStarted());
    const auto stop = qScopeGuard([&] {
        sync.kill();
        sync.waitForFinished();
    });
    QVERIFY2(m_server->waitForRow(m_name, CopyRunning, Wait), "the sync never began its COPY");
    QString why;
    QVERIFY2(m_server->crash(why), qPrintable(why));
    const auto restart = qScopeGuard([&] { m_server->up(why); });

    QByteArray err;
    if (!follow) {
        QVERIFY(sync.waitForFinished(Wait));
        err = sync.readAllStandardError();
        QCOMPARE(sync.exitCode(), 3);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT((err += sync.readAllStandardError()).contains("; trying again until it answers"),
                                 Wait);
    }
    // A reason after the colon, and no more than a line of it.
    QVERIFY2(err.startsWith("dialvane-calls: the database: ") && err.size() > 40 && err.count('\n') == 1,
             err.constData());
    QVERIFY2(m_server->up(why), qPrintable(why));
    if (!follow)
        QCOMPARE(runTool(syncArgs(db, QStringLiteral("d"), FileName)).exitCode, 0);
    const QStringList all{QStringLiteral("%1 %1").arg(BigLog)};
    const QByteArray counted = "SELECT count(*) || ' ' || count(DISTINCT position) FROM calls";
    QTRY_COMPARE_WITH_TIMEOUT(m_server->values(m_name, counted), all, Wait);
    if (follow) {
        QTRY_VERIFY_WITH_TIMEOUT((err += sync.readAllStandardError()).contains("the database answers again"), Wait);
        QCOMPARE(sync.state(), QProcess::Running);
    }
}

void TestSyncErrors::refusalThatStays_data()
{
    QTest::addColumn<QString>("database"); // the case's database, as %1
    QTest::addColumn<QString>("password"); // PGPASSWORD; empty for none
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("a role the server does not know")
        << QStringLiteral("user=nosuch") << QString() << QByteArray("role \"nosuch\" does not exist");
    QTest::newRow("a database the server does not have")
        << QStringLiteral("dbname=nosuch") << QString() << QByteArray("database \"nosuch\" does not exist");
    QTest::newRow("a wrong password") << QStringLiteral("user=secured") << QStringLiteral("wrong")
                                      << QByteArray("password authentication failed for user \"secured\"");
    QTest::newRow("no password") << QStringLiteral("user=secured") << QString() << QByteArray("no password supplied");
    QTest::newRow("TLS required of a server without it")
        << QStringLiteral("tcp sslmode=require") << QString() << QByteArray("SSL was required");
    QTest::newRow("a right the role lacks")
        << QStringLiteral("user=plain") << QString() << QByteArray("this role may not read the database's tables");
    // Refused by libpq itself, before any server is tried: no SQLSTATE says so.
    QTest::newRow("an option's value libpq refuses")
        << QStringLiteral("sslmode=bogus") << QString() << QByteArray("invalid sslmode value: \"bogus\"");
}

// What would fail the same way again: one sync says why; the follower says
// why too and ends, where it used to try again for ever.
void TestSyncErrors::refusalThatStays()
{
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QByteArray, reason);
    QVERIFY(!freshDatabase().isEmpty());
    // A role that may log in and nothing more (PostgreSQL 15 on gives no
    // one the right to create in the public schema).
    QCOMPARE(m_server->exec(m_name, "DROP ROLE IF EXISTS plain"), QString());
    QCOMPARE(m_server->exec(m_name, "CREATE ROLE plain LOGIN"), QString());
    QCOMPARE(m_server->exec(m_name, "REVOKE CREATE ON SCHEMA public FROM PUBLIC"), QString());
    const bool tcp = database.startsWith(QStringLiteral("tcp "));
    const QString connection = (tcp ? m_server->tcpConnection(m_name) : m_server->connection(m_name))
                               + QLatin1Char(' ') + (tcp ? database.mid(4) : database);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSFILE"), m_dir->filePath(QStringLiteral("no-pgpass")));
    environment.remove(QStringLiteral("PGPASSWORD"));
    if (!password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), password);
    QVERIFY(writeFileBytes(FileName, logOf(1, 2)));

    const Run once = runTool(syncArgs(connection, QStringLiteral("d"), FileName), environment);
    QCOMPARE(once.exitCode, 3);
    QVERIFY2(once.err.startsWith("dialvane-calls: the database: ") && once.err.contains(reason),
             once.err.constData());

    QProcess follower;
    follower.setProcessEnvironment(environment);
    follower.start(toolPath(), syncArgs(connection, QStringLiteral("d"), FileName, true));
    QVERIFY(follower.waitForStarted());
    if (!follower.waitForFinished(Wait)) {
        follower.kill();
        follower.waitForFinished();
        QFAIL("the follower went on trying");
    }
    const QByteArray err = follower.readAllStandardError();
    QCOMPARE(follower.exitCode(), 3);
    QCOMPARE(err, once.err);
    QCOMPARE(m_server->values(m_name, "SELECT count(*) FROM calls"), QStringList{"0"});
}

void TestSyncErrors::serverDownIsWaitedFor_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("over the socket") << false;
    QTest::newRow("over TCP") << true;
}

// A server that is not there when the follower starts is no refusal: the
// follower says so, goes on trying, and syncs once the server is up.
void TestSyncErrors::serverDownIsWaitedFor()
{
    QFETCH(bool, tcp);
    QVERIFY(!freshDatabase().isEmpty());
    QVERIFY(writeFileBytes(FileName, logOf(1, 2)));
    QString why;
    QVERIFY2(m_server->down(why), qPrintable(why));
    auto restart = qScopeGuard([&] { m_server->up(why); });
    const QString db = tcp ? m_server->tcpConnection(m_name) : m_server->connection(m_name);
    QProcess follower;
    follower.start(toolPath(), syncArgs(db, QStringLiteral("d"), FileName, true));
    QVERIFY(follower.waitForStarted());
    const auto stop = qScopeGuard([&] {
        follower.kill();
        follower.waitForFinished();
    });
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += follower.readAllStandardError()).contains("; trying again until it answers"),
                             Wait);
    QVERIFY2(err.startsWith("dialvane-calls: the database: "), err.constData());
    QCOMPARE(follower.state(), QProcess::Running);

    restart.dismiss();
    QVERIFY2(m_server->up(why), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT((err += follower.readAllStandardError()).contains("the database answers again"), Wait);
    QCOMPARE(m_server->values(m_name, "SELECT count(*) FROM calls"), QStringList{"2"});
    QCOMPARE(follower.state(), QProcess::Running);
}

void TestSyncErrors::noSecretInTheOutput_data()
{
    QTest::addColumn<QString>("database"); // after the server's own keywords
    QTest::addColumn<QByteArray>("reason");
    const QByteArray password = "holds a password";
    QTest::newRow("a URI with a password as the dbname")
        << QStringLiteral("dbname='postgresql://x:s3cretPW@/calls'") << password;
    QTest::newRow("keywords with a password as the dbname")
        << QStringLiteral("dbname='dbname=calls password=s3cretPW'") << password;
    QTest::newRow("a dbname within a dbname")
        << QStringLiteral("dbname='dbname=\\'postgresql://x:s3cretPW@/c\\''") << password;
    QTest::newRow("a key's passphrase") << QStringLiteral("sslpassword=s3cretPW") << password;
    QTest::newRow("a URI as the dbname that does not parse")
        << QStringLiteral("dbname='postgresql://x:s3cretPW@[::1/calls'") << QByteArray("does not parse");
}

// A password anywhere in the connection text is refused before any server
// could quote it back, under --follow as well; the string itself is never
// printed.
void TestSyncErrors::noSecretInTheOutput()
{
    QFETCH(QString, database);
    QFETCH(QByteArray, reason);
    QVERIFY(!freshDatabase().isEmpty());
    QVERIFY(writeFileBytes(FileName, logOf(1, 1)));
    const QString connection = m_server->connection(m_name) + QLatin1Char(' ') + database;
    for (const bool follow : {false, true}) {
        const Run run = runTool(syncArgs(connection, QStringLiteral("d"), FileName, follow));
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(reason), run.err.constData());
        QVERIFY2(!run.err.contains("s3cretPW") && !run.out.contains("s3cretPW"), run.err.constData());
    }
    const Run summary = runTool({QStringLiteral("summary"), QStringLiteral("--database"), connection});
    QVERIFY2(summary.err.contains(reason), summary.err.constData());
    QVERIFY(!summary.err.contains("s3cretPW") && !summary.out.contains("s3cretPW"));
}

void TestSyncErrors::sqliteLinkToNothing_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("one sync") << false;
    QTest::newRow("--follow") << true;
}

// An SQLite database named by a symbolic link that leads nowhere is refused,
// as -o refuses one, and nothing is made where it points.
void TestSyncErrors::sqliteLinkToNothing()
{
    QFETCH(bool, follow);
    QVERIFY(writeFileBytes(FileName, logOf(1, 1)));
    QCOMPARE(::symlink("elsewhere.db", "calls.db"), 0);
    const Run run = runTool(syncArgs(QStringLiteral("calls.db"), QStringLiteral("d"), FileName, follow));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(
        run.err,
        QByteArray("dialvane-calls: the database: calls.db: is a symbolic link; give the file it points to\n"));
    QVERIFY(!QFile::exists(QStringLiteral("elsewhere.db")));

    // Through a link to a database that is there, the sync goes on as ever.
    QVERIFY(QFile::remove(QStringLiteral("calls.db")));
    QCOMPARE(runTool(syncArgs(QStringLiteral("real.db"), QStringLiteral("d"), FileName)).exitCode, 0);
    QCOMPARE(::symlink("real.db", "calls.db"), 0);
    QVERIFY(writeFileBytes(FileName, logOf(1, 2)));
    const Run through = runTool(syncArgs(QStringLiteral("calls.db"), QStringLiteral("d"), FileName));
    QCOMPARE(through.out, QByteArray("desk d: 1 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
}

QTEST_GUILESS_MAIN(TestSyncErrors)
#include "tst_sync_errors.moc"
