// SPDX-License-Identifier: MIT
#include "as_nobody.h"
#include "data_file.h"
#include "files.h"
#include "pg_database.h"
#include "pg_server.h"
#include "phone_data.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <xxhash.h>

#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PhoneData;
using TestSupport::fileBytes;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::toolPath;
using TestSupport::writeFileBytes;

namespace {

enum class Backend { Sqlite, Postgres };

const QString FileName = QStringLiteral("PrevCallers.dat");
const QByteArray Blank(830, ' ');
const QByteArray Injection = "'); DROP TABLE calls; --";
// How long a follower may take to carry a change. Each change wakes it at
// once; the bound is only for a machine busy with other tests.
constexpr int FollowWait = 30000;

QByteArray numbered(int n)
{
    return TestSupport::callRecord({"Company " + QByteArray::number(n), "Caller", "10:00:00", "22.12.2026",
                                    "Problem " + QByteArray::number(n) + "\r\nsecond line", "Response", "Action",
                                    "Marwenna"});
}

// Every byte of the upper half of the code page, and text that would end an
// SQL string literal if it were ever pasted into a statement.
QByteArray awkwardCall()
{
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    return TestSupport::callRecord(
        {Injection, "Caller\t\\N", "10:00:00", "22.12.2026", high, Injection + " \\. \\\\", "", "Zo\xEB"});
}

QByteArray logOf(int first, int count)
{
    QByteArray bytes;
    for (int n = first; n < first + count; ++n)
        bytes += numbered(n);
    return bytes + Blank;
}

// One row per call as the database should hold it: desk, log, position, the
// eight fields as the store decodes them, in the log or not.
using Rows = QStringList;

QString row(const QString &desk, int log, qint64 position, const QByteArray &record, bool inLog)
{
    const CallRecord decoded = decodeRecord(record);
    QStringList cells{desk, QString::number(log), QString::number(position)};
    for (const Field field : AllFields)
        cells << FieldText(decoded, field);
    cells << (inLog ? QStringLiteral("in") : QStringLiteral("out"));
    return cells.join(QChar(0x1f));
}

// The calls of a file of whole records ending with the blank one.
Rows expected(const QString &desk, int log, const QByteArray &file, bool inLog = true)
{
    Rows rows;
    const qsizetype calls = file.size() / 830 - 1;
    for (qsizetype p = 1; p <= calls; ++p)
        rows << row(desk, log, p, file.mid((p - 1) * 830, 830), inLog);
    return rows;
}

const char *const RowsQuery =
    "SELECT desk, log_id, position, company, caller, call_time, call_date, problem, response, action, taken_by, "
    "CASE WHEN in_log THEN 'in' ELSE 'out' END FROM calls ORDER BY desk, log_id, position";

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void firstSyncAndAgain_data();
    void firstSyncAndAgain();
    void changedInPlace_data();
    void changedInPlace();
    void deleteAllAndRestore_data();
    void deleteAllAndRestore();
    void reusedInodeIsANewLog_data();
    void reusedInodeIsANewLog();
    void twoDesks_data();
    void twoDesks();
    void forgedRowsHideNoCall_data();
    void forgedRowsHideNoCall();
    void deskNameNotText();
    void oneFileUnderTwoDesks_data();
    void oneFileUnderTwoDesks();
    void reportOverDesks_data();
    void reportOverDesks();
    void reportLongerThanTheOutputBuffer();
    void sameFiguresFromTheLogAndTheDatabase_data();
    void sameFiguresFromTheLogAndTheDatabase();
    void killedSyncLeavesBeforeOrAfter_data();
    void killedSyncLeavesBeforeOrAfter();
    void followCarriesEachChange_data();
    void followCarriesEachChange();
    void followWaitsForTheServer();
    void followEndsWhenTheFolderGoes_data();
    void followEndsWhenTheFolderGoes();
    void passwordIsRefused_data();
    void passwordIsRefused();
    void libpqThatCannotServe_data();
    void libpqThatCannotServe();
    void missingFileChangesNothing_data();
    void missingFileChangesNothing();
    void noThreadToBeHad_data();
    void noThreadToBeHad();

private:
    void backends();
    // The database of the current case: a fresh SQLite file or a fresh
    // PostgreSQL database.
    QString freshDatabase(Backend backend);
    std::optional<Rows> rows(Backend backend, const QString &database);
    QStringList column(Backend backend, const QString &database, const char *sql);
    // A statement that returns no rows, as the database's owner; empty, or
    // the database's error.
    QString statement(Backend backend, const QString &database, const QByteArray &sql);

    std::unique_ptr<TestSupport::PgServer> m_server;
    QString m_serverProblem;
    int m_databases = 0;
    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
};

void TestSync::initTestCase()
{
    m_server = std::make_unique<TestSupport::PgServer>();
    if (!m_server->start(m_serverProblem))
        QFAIL(qPrintable(QStringLiteral("the PostgreSQL server did not start: ") + m_serverProblem));
}

void TestSync::cleanupTestCase()
{
    m_dir.reset();
    QString why;
    if (m_server)
        QVERIFY2(m_server->down(why), qPrintable(why));
}

void TestSync::init()
{
    m_dir.reset();
    m_dir = std::make_unique<TestSupport::WorkingDirectory>();
    QVERIFY(m_dir->isValid());
}

void TestSync::backends()
{
    QTest::addColumn<Backend>("backend");
    QTest::newRow("SQLite") << Backend::Sqlite;
    QTest::newRow("PostgreSQL") << Backend::Postgres;
}

QString TestSync::freshDatabase(Backend backend)
{
    ++m_databases;
    if (backend == Backend::Sqlite)
        return m_dir->filePath(QStringLiteral("calls-%1.db").arg(m_databases));
    const QString name = QStringLiteral("case%1").arg(m_databases);
    QString why;
    QString connection = TestSupport::freshDatabase(*m_server, name, why);
    if (connection.isEmpty())
        qWarning("%s", qPrintable(why));
    return connection;
}

QStringList TestSync::column(Backend backend, const QString &database, const char *sql)
{
    QStringList out;
    if (backend == Backend::Sqlite) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            return {QStringLiteral("<cannot open>")};
        }
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            out << QStringLiteral("<error> ") + QString::fromUtf8(sqlite3_errmsg(db));
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)),
                                           sqlite3_column_bytes(statement, c));
            out << cells.join(QChar(0x1f));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }
    PGconn *connection = PQconnectdb(database.toUtf8().constData());
    PGresult *result = PQexec(connection, sql);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        out << QStringLiteral("<error> ") + QString::fromUtf8(PQerrorMessage(connection));
    else {
        for (int r = 0; r < PQntuples(result); ++r) {
            QStringList cells;
            for (int c = 0; c < PQnfields(result); ++c)
                cells << QString::fromUtf8(PQgetvalue(result, r, c), PQgetlength(result, r, c));
            out << cells.join(QChar(0x1f));
        }
    }
    PQclear(result);
    PQfinish(connection);
    return out;
}

QString TestSync::statement(Backend backend, const QString &database, const QByteArray &sql)
{
    QString error;
    if (backend == Backend::Sqlite) {
        sqlite3 *db = nullptr;
        char *message = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK)
            error = QStringLiteral("<error> ") + QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        sqlite3_close(db);
        return error;
    }
    PGconn *connection = PQconnectdb(database.toUtf8().constData());
    PGresult *result = PQexec(connection, sql.constData());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        error = QStringLiteral("<error> ") + QString::fromUtf8(PQerrorMessage(connection));
    PQclear(result);
    PQfinish(connection);
    return error;
}

std::optional<Rows> TestSync::rows(Backend backend, const QString &database)
{
    return column(backend, database, RowsQuery);
}

void TestSync::firstSyncAndAgain_data()
{
    backends();
}

void TestSync::firstSyncAndAgain()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QByteArray file = numbered(1) + awkwardCall() + numbered(3) + Blank;
    QVERIFY(writeFileBytes(FileName, file));

    Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("north")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("desk north: 3 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db), expected(QStringLiteral("north"), 1, file));
    QCOMPARE(column(backend, db, "SELECT version FROM dialvane_schema"), QStringList{QStringLiteral("2")});
    const QStringList times = column(backend, db, "SELECT first_seen, last_changed FROM calls ORDER BY position");
    QCOMPARE(times.size(), 3);
    // Any tool computes a row's hash from the row: XXH3-64 of its eight
    // fields, each followed by a zero byte.
    for (const QString &line : column(backend, db,
                                      "SELECT record_hash, company, caller, call_time, call_date, problem, "
                                      "response, action, taken_by FROM calls ORDER BY position")) {
        const QStringList cells = line.split(QChar(0x1f));
        QCOMPARE(cells.size(), 9);
        QByteArray text;
        for (qsizetype i = 1; i < cells.size(); ++i)
            text += cells[i].toUtf8() + '\0';
        QCOMPARE(cells[0], QString::number(qint64(XXH3_64bits(text.constData(), std::size_t(text.size())))));
    }

    // The statements took the text as values: the table is still there, and
    // the text arrived byte for byte (checked above through the decoded rows).
    run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("north")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("desk north: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db), expected(QStringLiteral("north"), 1, file));
    QCOMPARE(column(backend, db, "SELECT first_seen, last_changed FROM calls ORDER BY position"), times);
    QCOMPARE(fileBytes(FileName), file);
}

void TestSync::changedInPlace_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("position");
    for (const auto &[name, backend] :
         {std::pair{"SQLite", Backend::Sqlite}, std::pair{"PostgreSQL", Backend::Postgres}}) {
        QTest::addRow("%s: the first call", name) << backend << 1;
        QTest::addRow("%s: a later call", name) << backend << 3;
    }
}

void TestSync::changedInPlace()
{
    QFETCH(Backend, backend);
    QFETCH(int, position);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    QByteArray file = logOf(1, 4);
    QVERIFY(writeFileBytes(FileName, file));
    QCOMPARE(runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")}).exitCode, 0);

    // The browser writes a shown call back over its own bytes: same file.
    const QByteArray changed =
        TestSupport::callRecord({"Changed Co", "Someone else", "11:11:11", "23.12.2026", "Now a new problem"});
    const CallRecord record = decodeRecord(changed);
    const QByteArray shown = file.mid(qsizetype(position - 1) * 830, 830);
    WriteBack outcome = WriteBack::Conflict;
    QVERIFY(WriteBackRecord(position, shown, record, outcome, FileName));
    QCOMPARE(outcome, WriteBack::Written);
    file.replace(qsizetype(position - 1) * 830, 830, changed);
    QCOMPARE(fileBytes(FileName), file);

    const Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray("desk d: 0 new, 1 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db), expected(QStringLiteral("d"), 1, file));
}

void TestSync::deleteAllAndRestore_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("byCopy");
    for (const auto &[name, backend] :
         {std::pair{"SQLite", Backend::Sqlite}, std::pair{"PostgreSQL", Backend::Postgres}}) {
        QTest::addRow("%s: moved back from the trash", name) << backend << false;
        QTest::addRow("%s: copied back over the new log", name) << backend << true;
    }
}

void TestSync::deleteAllAndRestore()
{
    QFETCH(Backend, backend);
    QFETCH(bool, byCopy);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QString trash = m_dir->filePath(QStringLiteral("share"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash));
    const QByteArray old = logOf(1, 3);
    QVERIFY(writeFileBytes(FileName, old));
    const QStringList sync{QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")};
    QCOMPARE(runTool(sync).exitCode, 0);

    // Delete all: the file goes to the trash; the browser starts a new log,
    // and new calls go into it.
    QVERIFY(DeleteDataFile(FileName));
    const QString trashed = trash + QStringLiteral("/Trash/files/PrevCallers.dat");
    QCOMPARE(fileBytes(trashed), old);
    QVERIFY(EnsureDataFile(FileName));
    Run run = runTool(sync);
    QCOMPARE(run.out, QByteArray("desk d: 0 new, 0 changed, 3 no longer in the log, 0 back in the log\n"));
    AppendResult appended;
    QVERIFY(AppendCall(decodeRecord(numbered(10)), appended, FileName));
    QVERIFY(AppendCall(decodeRecord(numbered(11)), appended, FileName));
    const QByteArray fresh = fileBytes(FileName);
    QCOMPARE(fresh, numbered(10) + numbered(11) + Blank);
    run = runTool(sync);
    QCOMPARE(run.out, QByteArray("desk d: 2 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("d"), 1, old, false) + expected(QStringLiteral("d"), 2, fresh));

    // Restored from the trash over the new log: moved back, the file has the
    // old log's inode; copied back, the new log's inode and the old log's
    // calls. Either way the old log's calls are in the log again, and the
    // new log's are not; no call is in the database twice.
    if (byCopy) {
        QFile over(FileName);
        QVERIFY(over.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(over.write(fileBytes(trashed)), old.size());
        over.close();
    } else {
        QVERIFY(::rename(QFile::encodeName(trashed).constData(), QFile::encodeName(FileName).constData()) == 0);
    }
    run = runTool(sync);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray("desk d: 0 new, 0 changed, 2 no longer in the log, 3 back in the log\n"));
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("d"), 1, old) + expected(QStringLiteral("d"), 2, fresh, false));
    // Once more, and with a call added: the restored log goes on.
    run = runTool(sync);
    QCOMPARE(run.out, QByteArray("desk d: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QVERIFY(AppendCall(decodeRecord(numbered(4)), appended, FileName));
    run = runTool(sync);
    QCOMPARE(run.out, QByteArray("desk d: 1 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("d"), 1, logOf(1, 4)) + expected(QStringLiteral("d"), 2, fresh, false));
    qunsetenv("XDG_DATA_HOME");
}

void TestSync::reusedInodeIsANewLog_data()
{
    backends();
}

// The log removed for good (the trash emptied) and a new one begun, which the
// file system gives the old log's inode number: it shares no call with the
// old log, so it is a new log, and the old log's calls leave the log.
void TestSync::reusedInodeIsANewLog()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QStringList sync{QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")};
    const QByteArray old = logOf(1, 3);
    QVERIFY(writeFileBytes(FileName, old));
    QCOMPARE(runTool(sync).exitCode, 0);
    auto inode = [] {
        struct stat info = {};
        return ::stat(QFile::encodeName(FileName).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t oldInode = inode();
    QVERIFY(oldInode != 0);

    const QByteArray fresh = logOf(20, 2);
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        QVERIFY(QFile::remove(FileName));
        QVERIFY(writeFileBytes(FileName, fresh));
        reused = inode() == oldInode;
    }
    if (!reused)
        QSKIP("this file system did not give the inode number again");

    const Run run = runTool(sync);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray("desk d: 2 new, 0 changed, 3 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("d"), 1, old, false) + expected(QStringLiteral("d"), 2, fresh));
    QCOMPARE(column(backend, db, "SELECT count(*) FROM logs"), QStringList{QStringLiteral("2")});
    QCOMPARE(column(backend, db, "SELECT count(DISTINCT inode) FROM logs"), QStringList{QStringLiteral("1")});

    // Once more: the newer of the two log rows of that inode is the file's,
    // so nothing changes.
    const Run again = runTool(sync);
    QCOMPARE(again.err, QByteArray());
    QCOMPARE(again.out, QByteArray("desk d: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("d"), 1, old, false) + expected(QStringLiteral("d"), 2, fresh));
    QCOMPARE(column(backend, db, "SELECT count(*) FROM logs"), QStringList{QStringLiteral("2")});
}

void TestSync::twoDesks_data()
{
    backends();
}

void TestSync::twoDesks()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    // Two working folders; the second desk's log begins with the very same
    // call as the first's.
    QVERIFY(QDir().mkpath(QStringLiteral("north")) && QDir().mkpath(QStringLiteral("south")));
    const QByteArray north = logOf(1, 3);
    const QByteArray south = numbered(1) + awkwardCall() + Blank;
    QVERIFY(writeFileBytes(QStringLiteral("north/") + FileName, north));
    QVERIFY(writeFileBytes(QStringLiteral("south/") + FileName, south));
    for (int round = 0; round < 2; ++round) {
        for (const QString &desk : {QStringLiteral("north"), QStringLiteral("south")}) {
            const Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), desk,
                                     QStringLiteral("--file"), desk + QLatin1Char('/') + FileName});
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(run.exitCode, 0);
        }
    }
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("north"), 1, north) + expected(QStringLiteral("south"), 2, south));

    // The summary over the database counts every desk's calls beside it.
    const Run summary = runTool({QStringLiteral("summary"), QStringLiteral("--database"), db});
    QCOMPARE(summary.err, QByteArray());
    QCOMPARE(summary.exitCode, 0);
    const QByteArray counts("Calls: 5\n"
                            "\n"
                            "Desk   Taken by  Calls\n"
                            "north  Marwenna      3\n"
                            "south  Marwenna      1\n"
                            "south  Zo\xC3\xAB           1\n"
                            "\n"
                            "Desk   Date        Calls\n"
                            "north  22.12.2026      3\n"
                            "south  22.12.2026      2\n");
    // Then the figures the report shows, as summary of a data file gives them.
    QVERIFY2(summary.out.startsWith(counts), summary.out.constData());
}

void TestSync::forgedRowsHideNoCall_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QByteArray>("forgery"); // run on south's database with its log of three calls
    QTest::addColumn<QByteArray>("next");    // what south's sync says once a fourth call is in its log
    QTest::addColumn<QString>("refusal");    // the constraint that keeps the forgery out, if one does
    const QByteArray row = "INSERT INTO calls (log_id, position, desk, company, caller, call_time, call_date, "
                           "problem, response, action, taken_by, record_hash, in_log) SELECT id, %1, '%2', "
                           "'Forged', '', '', '', '', '', '', '', 0, TRUE FROM logs WHERE desk = 'south'";
    const auto forged = [&](const char *position, const char *desk) {
        return QByteArray(row).replace("%1", position).replace("%2", desk);
    };
    const QByteArray added = "desk south: 1 new, 0 changed, 0 no longer in the log, 0 back in the log\n";
    for (const auto &[name, backend] :
         {std::pair{"SQLite", Backend::Sqlite}, std::pair{"PostgreSQL", Backend::Postgres}}) {
        // PostgreSQL's tables tie a call to a log of its own desk; SQLite's
        // leave it to the sync.
        const QString otherDesk = backend == Backend::Postgres ? QStringLiteral("calls_log") : QString();
        QTest::addRow("%s: a row of the desk's at position 10^15", name)
            << backend << forged("1000000000000000", "south") << added << QString();
        QTest::addRow("%s: another desk's row at the next position", name)
            << backend << forged("4", "north") << added << otherDesk;
        QTest::addRow("%s: a row of the desk's at the next position", name)
            << backend << forged("4", "south")
            << QByteArray("desk south: 0 new, 1 changed, 0 no longer in the log, 1 back in the log\n") << QString();
        QTest::addRow("%s: the log's count of calls below zero", name)
            << backend << QByteArray("UPDATE logs SET calls = -1000000000000000 WHERE desk = 'south'") << added
            << QString();
    }
}

// Rows put into south's log behind its back, by hand or by another desk:
// south's syncs go on, and its next call reaches the database.
void TestSync::forgedRowsHideNoCall()
{
    QFETCH(Backend, backend);
    QFETCH(QByteArray, forgery);
    QFETCH(QByteArray, next);
    QFETCH(QString, refusal);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QStringList sync{QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("south")};
    QVERIFY(writeFileBytes(FileName, logOf(1, 3)));
    QCOMPARE(runTool(sync).exitCode, 0);
    const QString forging = statement(backend, db, forgery);
    if (refusal.isEmpty())
        QCOMPARE(forging, QString());
    else
        QVERIFY2(forging.contains(refusal), qPrintable(forging));

    Run run = runTool(sync);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    AppendResult appended;
    QVERIFY(AppendCall(decodeRecord(numbered(4)), appended, FileName));
    run = runTool(sync);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, next);
    const char *const southInLog =
        "SELECT desk, 0, position, company, caller, call_time, call_date, problem, response, "
        "action, taken_by, 'in' FROM calls WHERE desk = 'south' AND in_log ORDER BY position";
    QCOMPARE(column(backend, db, southInLog), expected(QStringLiteral("south"), 0, logOf(1, 4)));
    // And it stays so.
    run = runTool(sync);
    QCOMPARE(run.out, QByteArray("desk south: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(column(backend, db, southInLog), expected(QStringLiteral("south"), 0, logOf(1, 4)));
}

// Names of bytes that are not UTF-8: both would read as U+FFFD U+FFFD, one
// desk. Given through the shell, which passes the bytes as they are.
void TestSync::deskNameNotText()
{
    const QString db = freshDatabase(Backend::Sqlite);
    QVERIFY(writeFileBytes(FileName, logOf(1, 1)));
    for (const char *octal : {"\\377\\377", "\\376\\376"}) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec \"$0\" sync \"$1\" --desk \"$(printf '%1')\"").arg(QLatin1String(octal)),
                       toolPath(), db});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 4);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("the desk name is not UTF-8 text"), err.constData());
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }
    QVERIFY(!QFile::exists(db));
    const Run named = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("Zo\u00EB")});
    QCOMPARE(named.err, QByteArray());
    QCOMPARE(named.out,
             QByteArray("desk Zo\xC3\xAB: 1 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
}

// The bars of one row chart of a report's page, each "label=count".
QStringList chartBars(const QByteArray &html, const QByteArray &title)
{
    const qsizetype from = html.indexOf("aria-label=\"" + title + "\">");
    if (from < 0)
        return {QStringLiteral("<no chart>")};
    const QByteArray svg = html.mid(from, html.indexOf("</svg>", from) - from);
    static const QRegularExpression bar(QStringLiteral(
        "<text class=\"name\"[^>]*>([^<]*)</text><rect[^>]*/><text class=\"count\"[^>]*>(\\d+)</text>"));
    QStringList bars;
    for (const QRegularExpressionMatch &match : bar.globalMatch(QString::fromUtf8(svg)))
        bars << match.captured(1) + QLatin1Char('=') + match.captured(2);
    return bars;
}

void TestSync::oneFileUnderTwoDesks_data()
{
    backends();
}

// The same file synced under a second desk name, as when a desk is renamed:
// its device and inode are another desk's log, not this one's.
void TestSync::oneFileUnderTwoDesks()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QByteArray log = logOf(1, 3);
    QVERIFY(writeFileBytes(FileName, log));
    for (const QString &desk : {QStringLiteral("north"), QStringLiteral("south")}) {
        const Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), desk});
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(
            run.out,
            QStringLiteral("desk %1: 3 new, 0 changed, 0 no longer in the log, 0 back in the log\n").arg(desk).toUtf8());
    }
    QCOMPARE(rows(backend, db),
             expected(QStringLiteral("north"), 1, log) + expected(QStringLiteral("south"), 2, log));
}

void TestSync::reportOverDesks_data()
{
    backends();
}

// The report over a database charts every desk's calls, those a new log
// took out of their desk's log too, with a bar per desk.
void TestSync::reportOverDesks()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QString east = QStringLiteral("<i>east</i>");
    auto call = [](const QByteArray &company, const QByteArray &date, const QByteArray &takenBy) {
        return TestSupport::callRecord({company, "Caller", "10:00:00", date, "Problem", "", "", takenBy});
    };
    QVERIFY(QDir().mkpath(QStringLiteral("north")) && QDir().mkpath(QStringLiteral("east")));
    const QString northFile = QStringLiteral("north/") + FileName;
    QVERIFY(writeFileBytes(northFile, call("Acme", "21.12.2026", "Marwenna") + call("Acme", "22.12.2026", "Marwenna")
                                          + call("Bolt", "22.12.2026", "Tristan") + Blank));
    QVERIFY(writeFileBytes(QStringLiteral("east/") + FileName,
                           call("Acme", "22.12.2026", "Zo\xEB") + call("Cogs & Co", "23.12.2026", "Zo\xEB") + Blank));
    auto sync = [&](const QString &desk, const QString &folder) {
        const Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), desk,
                                 QStringLiteral("--file"), folder + QLatin1Char('/') + FileName});
        return run.exitCode == 0 ? run.err : "exit " + QByteArray::number(run.exitCode) + ": " + run.err;
    };
    QCOMPARE(sync(QStringLiteral("north"), QStringLiteral("north")), QByteArray());
    QCOMPARE(sync(east, QStringLiteral("east")), QByteArray());
    // North's log moved away and a new one begun: its three calls leave the
    // log and stay in the database.
    QVERIFY(::rename(QFile::encodeName(northFile).constData(), "north/old.dat") == 0);
    QVERIFY(writeFileBytes(northFile, call("Bolt", "23.12.2026", "Tristan") + Blank));
    QCOMPARE(sync(QStringLiteral("north"), QStringLiteral("north")), QByteArray());

    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    german.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    auto report = [&](const QStringList &dates) {
        return runTool(QStringList{QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("-o"),
                                   QStringLiteral("r.html")}
                           + dates,
                       german);
    };
    Run run = report({});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QByteArray html = fileBytes(QStringLiteral("r.html"));
    QVERIFY(html.contains("<b>6</b><span>calls</span>"));
    QVERIFY(html.contains("<b>3</b><span>days with calls</span>"));
    QCOMPARE(chartBars(html, "Calls per desk"), (QStringList{"north=4", "&lt;i&gt;east&lt;/i&gt;=2"}));
    QCOMPARE(chartBars(html, "Calls per call-taker"), (QStringList{"Marwenna=2", "Tristan=2", "Zo\u00EB=2"}));
    QCOMPARE(chartBars(html, "The ten companies that call most"),
             (QStringList{"Acme=3", "Bolt=2", "Cogs &amp; Co=1"}));
    QVERIFY2(html.contains("6 of the 6 calls in the database (3 of them no longer in their desk&#39;s log)"),
             html.right(300).constData());
    QVERIFY(!html.contains("<i>east</i>"));
    // The database by what and where it is, with its desks; never the
    // connection string with its user.
    const QByteArray header =
        html.mid(html.indexOf("<header>"), html.indexOf("</header>") - html.indexOf("<header>"));
    QVERIFY2(header.contains("<br>Desks: &lt;i&gt;east&lt;/i&gt;, north</p>"), header.constData());
    if (backend == Backend::Sqlite) {
        QVERIFY2(header.contains("SQLite file " + db.toHtmlEscaped().toUtf8()), header.constData());
    } else {
        QVERIFY2(QRegularExpression(QStringLiteral("PostgreSQL database \\w+ on this machine<br>"))
                     .match(QString::fromUtf8(header))
                     .hasMatch(),
                 header.constData());
        for (const char *part : {"dbname=", "user=", "host=", "dialvane@"})
            QVERIFY2(!html.contains(part), part);
    }
    for (const char *outside : {"<script", "<link", "<img", "src=", "href=", "url(", "http"})
        QVERIFY2(!html.contains(outside), outside);

    // --from and --to as for a data file: only the calls of those days.
    run = report({QStringLiteral("--from"), QStringLiteral("22.12.2026"), QStringLiteral("--to"),
                  QStringLiteral("22.12.2026")});
    QCOMPARE(run.exitCode, 0);
    html = fileBytes(QStringLiteral("r.html"));
    QVERIFY(html.contains("<b>3</b><span>calls</span>"));
    QCOMPARE(chartBars(html, "Calls per desk"), (QStringList{"north=2", "&lt;i&gt;east&lt;/i&gt;=1"}));
    QVERIFY(html.contains("3 of the 6 calls in the database (2 of them no longer in their desk&#39;s log)"));

    // A database that cannot be read leaves the page as it was.
    const QByteArray before = fileBytes(QStringLiteral("r.html"));
    const QString missing = backend == Backend::Sqlite ? m_dir->filePath(QStringLiteral("none.db"))
                                                       : m_server->connection(QStringLiteral("no_such_database"));
    run = runTool({QStringLiteral("report"), QStringLiteral("--database"), missing, QStringLiteral("-o"),
                   QStringLiteral("r.html")});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("dialvane-calls: "), run.err.constData());
    QCOMPARE(fileBytes(QStringLiteral("r.html")), before);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("none.db"))));
    run = runTool({QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("--file"), northFile,
                   QStringLiteral("-o"), QStringLiteral("r.html")});
    QCOMPARE(run.exitCode, 4);
}

// Calls on 80,000 different days (one of them also the synced call's) make
// a page of about 9 MB, many times the tool's output buffer: it is written
// whole.
void TestSync::sameFiguresFromTheLogAndTheDatabase_data()
{
    backends();
}

// A log and a database that holds just that log give the same figures: in
// summary --format json, and on the page's sections.
void TestSync::sameFiguresFromTheLogAndTheDatabase()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    auto call = [](const QByteArray &company, const QByteArray &caller, const QByteArray &time,
                   const QByteArray &date, const QByteArray &problem, const QByteArray &action) {
        return TestSupport::callRecord({company, caller, time, date, problem, "", action, "Marwenna"});
    };
    QVERIFY(writeFileBytes(
        FileName, call("Acme", "Ann", "09:10:00", "01.12.2026", "Printer jams", "Cleaned rollers")
                      + call("ACME", "ann ", "14:00:00", "04.12.2026", "Printer jams again", "Cleaned rollers")
                      + call("Caf\xE9", "Zo\xEB", "10:00:00", "09.12.2026", "Caf\xE9 printer", "Reset it")
                      + call("Bolt", "Bob", "", "10.12.2026", "Password expired", "Reset") + Blank));
    Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("north")});
    QCOMPARE(run.exitCode, 0);
    QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
    english.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    const auto figures = [&](const QStringList &source) {
        const Run summary = runTool(
            QStringList{QStringLiteral("summary"), QStringLiteral("--format"), QStringLiteral("json")} + source,
            english);
        QJsonObject object = QJsonDocument::fromJson(summary.out).object();
        // Only the database's rows name their desk.
        for (const QString &key : {QStringLiteral("problemWords"), QStringLiteral("problemPhrases"),
                                   QStringLiteral("actionWords"), QStringLiteral("actionPhrases")}) {
            QJsonArray rows = object.value(key).toArray();
            for (auto row : rows) {
                QJsonObject fields = row.toObject();
                fields.remove(QStringLiteral("exampleDesk"));
                row = fields;
            }
            object.insert(key, rows);
        }
        object.remove(QStringLiteral("takenBy"));
        object.remove(QStringLiteral("dates"));
        return object;
    };
    const QJsonObject fromLog = figures({});
    QCOMPARE(fromLog.value(QStringLiteral("calls")).toInt(), 4);
    QCOMPARE(fromLog.value(QStringLiteral("callsBack")).toObject().value(QStringLiteral("calls")).toInt(), 1);
    QCOMPARE(fromLog.value(QStringLiteral("dateForm")).toString(), QStringLiteral("dd.mm.yyyy"));
    QCOMPARE(fromLog.value(QStringLiteral("unknownHours")).toInt(), 4);
    QCOMPARE(figures({QStringLiteral("--database"), db}), fromLog);

    const auto sections = [&](const QStringList &source) {
        const Run report = runTool(
            QStringList{QStringLiteral("report"), QStringLiteral("-o"), QStringLiteral("r.html")} + source, english);
        const QByteArray html = fileBytes(QStringLiteral("r.html"));
        const qsizetype begin = html.indexOf("<section><h2>The week");
        QByteArray shown = html.mid(begin, html.indexOf("<footer>") - begin);
        // A database's example calls name their desk.
        return report.exitCode == 0 ? shown.replace(" at north", "") : QByteArray("failed");
    };
    const QByteArray page = sections({});
    QVERIFY(page.contains("Called back within 7 days"));
    QVERIFY(page.contains("<tr><td>caf\xC3\xA9</td><td>1</td><td>3</td></tr>"));
    QCOMPARE(sections({QStringLiteral("--database"), db}), page);
}

void TestSync::reportLongerThanTheOutputBuffer()
{
    const QString db = freshDatabase(Backend::Sqlite);
    QVERIFY(writeFileBytes(FileName, logOf(1, 1)));
    QCOMPARE(runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")}).exitCode, 0);
    sqlite3 *handle = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char *message = nullptr;
    const int inserted = sqlite3_exec(
        handle,
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 79999) "
        "INSERT INTO calls (log_id, position, desk, company, caller, call_time, call_date, problem, response, "
        "action, taken_by, record_hash, in_log) SELECT 1, i + 2, 'd', 'Company', 'Caller', '10:00:00', "
        "strftime('%d.%m.%Y', '1900-01-01', '+' || i || ' days'), '', '', '', 'Marwenna', 0, 1 FROM n",
        nullptr, nullptr, &message);
    const QByteArray why = message ? QByteArray(message) : QByteArray();
    sqlite3_free(message);
    sqlite3_close(handle);
    QVERIFY2(inserted == SQLITE_OK, why.constData());

    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    german.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    // A long wait: under the sanitizers the page of 80,001 calls takes a
    // minute and more.
    const Run run = runTool({QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("-o"),
                             QStringLiteral("r.html")},
                            german, 240000);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    const QByteArray html = fileBytes(QStringLiteral("r.html"));
    QVERIFY2(html.size() > qsizetype(4) << 20, QByteArray::number(html.size()).constData());
    QVERIFY(html.contains("<b>80000</b><span>days with calls</span>"));
    QVERIFY(html.endsWith("80001 of the 80001 calls in the database, made by dialvane-calls report "
                          "--database.</footer>\n</body>\n</html>\n"));
}

void TestSync::killedSyncLeavesBeforeOrAfter_data()
{
    backends();
}

// SIGKILL at a random moment of a sync that adds calls and changes one:
// the database holds what it held before, or all of the run, never a part.
void TestSync::killedSyncLeavesBeforeOrAfter()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QStringList sync{QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")};
    QByteArray file = logOf(1, 2000);
    QVERIFY(writeFileBytes(FileName, file));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runTool(sync).exitCode, 0);
    const qint64 syncMs = std::max<qint64>(timer.elapsed(), 20);

    int before = 0;
    int after = 0;
    QRandomGenerator random(20261225);
    for (int round = 0; round < 20; ++round) {
        const Rows was = expected(QStringLiteral("d"), 1, file);
        QByteArray next = file.left(file.size() - 830) + logOf(3000 + round * 400, 400);
        const qint64 changed = random.bounded(1, int(next.size() / 830));
        next.replace((changed - 1) * 830, 830, numbered(9000 + round));
        const qint64 descriptor = ::open(QFile::encodeName(FileName).constData(), O_WRONLY);
        QVERIFY(descriptor >= 0);
        QCOMPARE(::pwrite(int(descriptor), next.constData(), std::size_t(next.size()), 0), ssize_t(next.size()));
        ::close(int(descriptor));
        const Rows will = expected(QStringLiteral("d"), 1, next);

        QProcess process;
        process.start(toolPath(), sync);
        QVERIFY(process.waitForStarted());
        QTest::qSleep(int(random.bounded(syncMs * 3 / 2)));
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished());
        const std::optional<Rows> now = rows(backend, db);
        QVERIFY(now);
        if (*now == was)
            ++before;
        else if (*now == will)
            ++after;
        else
            QFAIL(qPrintable(QStringLiteral("round %1: %2 rows, neither the %3 before nor the %4 after")
                                 .arg(round)
                                 .arg(now->size())
                                 .arg(was.size())
                                 .arg(will.size())));
        // The next run makes up what a killed one did not do.
        QCOMPARE(runTool(sync).exitCode, 0);
        QCOMPARE(rows(backend, db), will);
        file = next;
    }
    qInfo("killed runs: %d left the database as before, %d as after", before, after);
}

void TestSync::followCarriesEachChange_data()
{
    backends();
}

void TestSync::followCarriesEachChange()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    QProcess follower;
    follower.start(toolPath(), {QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d"),
                                QStringLiteral("--follow")});
    QVERIFY(follower.waitForStarted());
    const QString desk = QStringLiteral("d");

    // No file yet: it waits for one. (What it says is gathered, since a
    // QTRY macro evaluates its expression once more at the end.)
    QByteArray err;
    QTRY_COMPARE_WITH_TIMEOUT((err += follower.readAllStandardError()).count("no such file; waiting for it"), 1,
                              FollowWait);
    AppendResult appended;
    QVERIFY(AppendCall(decodeRecord(numbered(1)), appended, FileName));
    QTRY_COMPARE_WITH_TIMEOUT(rows(backend, db), expected(desk, 1, numbered(1) + Blank), FollowWait);
    QVERIFY(AppendCall(decodeRecord(awkwardCall()), appended, FileName));
    QTRY_COMPARE_WITH_TIMEOUT(rows(backend, db), expected(desk, 1, numbered(1) + awkwardCall() + Blank), FollowWait);

    // Replaced by another file: a new log, the old one's calls out of it.
    const QByteArray replacement = logOf(20, 2);
    QVERIFY(writeFileBytes(QStringLiteral("new.dat"), replacement));
    QCOMPARE(::rename("new.dat", "PrevCallers.dat"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        rows(backend, db),
        expected(desk, 1, numbered(1) + awkwardCall() + Blank, false) + expected(desk, 2, replacement), FollowWait);

    // Removed, then made again: it carries on.
    QVERIFY(QFile::remove(FileName));
    QTRY_COMPARE_WITH_TIMEOUT((err += follower.readAllStandardError()).count("no such file; waiting for it"), 2,
                              FollowWait);
    QVERIFY(AppendCall(decodeRecord(numbered(30)), appended, FileName));
    QTRY_COMPARE_WITH_TIMEOUT(rows(backend, db).value_or(Rows()).size(), 5, FollowWait);

    // An SQLite file removed under the follower: the next change goes into
    // a new file of that name, with the whole log.
    if (backend == Backend::Sqlite) {
        QVERIFY(QFile::remove(db));
        QVERIFY(AppendCall(decodeRecord(numbered(31)), appended, FileName));
        QTRY_COMPARE_WITH_TIMEOUT(rows(backend, db), expected(desk, 1, numbered(30) + numbered(31) + Blank),
                                  FollowWait);
    }
    QCOMPARE(follower.state(), QProcess::Running);
    follower.kill();
    follower.waitForFinished();
}

// The server stops while the calls keep coming: the follower says so once,
// tries again, and when the server is back every call arrives.
void TestSync::followWaitsForTheServer()
{
    const QString db = freshDatabase(Backend::Postgres);
    QVERIFY(!db.isEmpty());
    QProcess follower;
    follower.start(toolPath(), {QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d"),
                                QStringLiteral("--follow")});
    QVERIFY(follower.waitForStarted());
    AppendResult appended;
    QVERIFY(AppendCall(decodeRecord(numbered(1)), appended, FileName));
    QTRY_COMPARE_WITH_TIMEOUT(rows(Backend::Postgres, db), expected(QStringLiteral("d"), 1, numbered(1) + Blank),
                              FollowWait);

    QString why;
    QVERIFY2(m_server->down(why), qPrintable(why));
    QVERIFY(AppendCall(decodeRecord(numbered(2)), appended, FileName));
    QVERIFY(AppendCall(decodeRecord(numbered(3)), appended, FileName));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += follower.readAllStandardError()).contains("trying again until it answers"),
                             FollowWait);
    QTest::qWait(1500);
    QVERIFY(AppendCall(decodeRecord(numbered(4)), appended, FileName));
    QVERIFY2(m_server->up(why), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(rows(Backend::Postgres, db), expected(QStringLiteral("d"), 1, logOf(1, 4)), 40000);
    QTRY_VERIFY_WITH_TIMEOUT((err += follower.readAllStandardError()).contains("the database answers again"),
                             FollowWait);
    QCOMPARE(err.count("trying again"), 1);
    QCOMPARE(follower.state(), QProcess::Running);
    follower.kill();
    follower.waitForFinished();
}

void TestSync::followEndsWhenTheFolderGoes_data()
{
    QTest::addColumn<bool>("moved");
    QTest::newRow("the folder removed") << false;
    QTest::newRow("the folder moved away") << true;
}

// Nothing in a folder that is gone can wake a sync: the follower says so
// and ends, instead of seeming to follow for ever.
void TestSync::followEndsWhenTheFolderGoes()
{
    QFETCH(bool, moved);
    const QString db = freshDatabase(Backend::Sqlite);
    QVERIFY(QDir().mkpath(QStringLiteral("desk")));
    QVERIFY(writeFileBytes(QStringLiteral("desk/") + FileName, logOf(1, 1)));
    QProcess follower;
    follower.start(toolPath(),
                   {QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d"),
                    QStringLiteral("--follow"), QStringLiteral("--file"), QStringLiteral("desk/") + FileName});
    QVERIFY(follower.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += follower.readAllStandardOutput()).contains("1 new"), FollowWait);
    if (moved)
        QVERIFY(QDir().rename(QStringLiteral("desk"), QStringLiteral("elsewhere")));
    else
        QVERIFY(QDir(QStringLiteral("desk")).removeRecursively());
    if (!follower.waitForFinished(10000)) {
        follower.kill();
        follower.waitForFinished();
        QFAIL("the follower went on after its folder went");
    }
    QCOMPARE(follower.exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower.exitCode(), 2);
    const QByteArray err = follower.readAllStandardError();
    QVERIFY2(err.contains("desk: the folder was removed, moved or unmounted; no longer following"), err.constData());
}

void TestSync::libpqThatCannotServe_data()
{
    QTest::addColumn<QString>("standIn"); // the folder of the libpq.so.5 found first
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    const QStringList sync{QStringLiteral("sync"), QStringLiteral("host=/nowhere dbname=calls")};
    const QStringList summary{QStringLiteral("summary"), QStringLiteral("--database"),
                              QStringLiteral("host=/nowhere dbname=calls")};
    const QByteArray unloadable = "dialvane-calls: the database: PostgreSQL's client library cannot be loaded (";
    const QByteArray without = "dialvane-calls: the database: PostgreSQL's client library has no PQclear\n";
    QTest::newRow("sync, libpq cannot be loaded") << "libpq_unloadable" << sync << 3 << unloadable;
    QTest::newRow("sync, libpq without its functions") << "libpq_without_functions" << sync << 3 << without;
    QTest::newRow("summary, libpq cannot be loaded") << "libpq_unloadable" << summary << 2 << unloadable;
    QTest::newRow("summary, libpq without its functions") << "libpq_without_functions" << summary << 2 << without;
}

// libpq is loaded only for a PostgreSQL database: a missing or broken one
// says so and which, and stops before anything is read or written.
void TestSync::libpqThatCannotServe()
{
    QFETCH(QString, standIn);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    QVERIFY(writeFileBytes(FileName, logOf(1, 1)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(DIALVANE_LIBPQ_STAND_INS "/") + standIn);
    const Run run = runTool(args, environment);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.startsWith(err), run.err.constData());
    if (err.endsWith("(")) {
        QVERIFY2(run.err.contains("dialvane_nowhere_to_be_found"), run.err.constData());
        QVERIFY2(run.err.endsWith("); install libpq5\n"), run.err.constData());
    }
    QCOMPARE(run.out, QByteArray());
}

void TestSync::passwordIsRefused_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("URI") << QStringLiteral("postgresql://dialvane:s3cretPW@localhost/calls");
    QTest::newRow("keywords") << QStringLiteral("host=localhost dbname=calls password=s3cretPW");
    QTest::newRow("keywords, quoted") << QStringLiteral("dbname=calls password='s3cretPW x'");
}

void TestSync::passwordIsRefused()
{
    QFETCH(QString, database);
    QVERIFY(writeFileBytes(FileName, logOf(1, 1)));
    const Run run = runTool({QStringLiteral("sync"), database});
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains("holds a password") && run.err.contains("~/.pgpass"), run.err.constData());
    QVERIFY(!run.err.contains("s3cretPW"));
    QVERIFY(!run.out.contains("s3cretPW"));

    // A password from PGPASSWORD is not printed either when the connection fails.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("s3cretPW"));
    const Run failed =
        runTool({QStringLiteral("sync"), m_server->uri(QStringLiteral("no_such_database"))}, environment);
    QCOMPARE(failed.exitCode, 3);
    QVERIFY2(failed.err.contains("no_such_database"), failed.err.constData());
    QVERIFY(!failed.err.contains("s3cretPW"));
}

void TestSync::missingFileChangesNothing_data()
{
    backends();
}

void TestSync::missingFileChangesNothing()
{
    QFETCH(Backend, backend);
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    const QByteArray file = logOf(1, 2);
    QVERIFY(writeFileBytes(FileName, file));
    QCOMPARE(runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")}).exitCode, 0);
    QVERIFY(QFile::remove(FileName));
    const Run run = runTool({QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QByteArray("dialvane-calls: PrevCallers.dat: no such file\n"));
    QCOMPARE(rows(backend, db), expected(QStringLiteral("d"), 1, file));
}

void TestSync::noThreadToBeHad_data()
{
    backends();
}

void TestSync::noThreadToBeHad()
{
    // A process limit that the user's processes (the test's server among
    // them) already reach: the tool gets no thread, and reads and writes one
    // after the other with the same outcome. More calls than a read beside
    // the database holds, so the first sync reads the file twice.
    QFETCH(Backend, backend);
    if (::geteuid() != 0)
        QSKIP("needs root to run the tool as nobody under the limit");
    const QString db = freshDatabase(backend);
    QVERIFY(!db.isEmpty());
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
    const QByteArray file = logOf(1, 300);
    QVERIFY(writeFileBytes(FileName, file));
    const auto limited = [] { TestSupport::becomeNobodyWithOneProcessOrExit(); };
    const TestSupport::LeakCheckOff leakCheckOff;
    const QStringList sync{QStringLiteral("sync"), db, QStringLiteral("--desk"), QStringLiteral("d")};
    Run run = runTool(sync, limited);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("desk d: 300 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db), expected(QStringLiteral("d"), 1, file));

    QByteArray grown = file.left(file.size() - 830) + logOf(301, 1);
    QVERIFY(writeFileBytes(FileName, grown));
    run = runTool(sync, limited);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("desk d: 1 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
    QCOMPARE(rows(backend, db), expected(QStringLiteral("d"), 1, grown));
}

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
