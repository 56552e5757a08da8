// SPDX-License-Identifier: MIT
// A database of the last release's tables (version 1), as that release
// left it, brought to version 2: by the owner's setup on PostgreSQL, by the
// next sync in an SQLite file.
#include "data_file.h"
#include "files.h"
#include "pg_database.h"
#include "pg_server.h"
#include "phone_data.h"
#include "tool_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <xxhash.h>

#include <memory>
#include <variant>
#include <vector>

#include <sys/stat.h>

using namespace PhoneData;
using TestSupport::PgServer;
using TestSupport::Run;
using TestSupport::writeFileBytes;

namespace {

enum class Backend { Sqlite, Postgres };

const QString Password = QStringLiteral("migr4tion");
const QByteArray Blank(830, ' ');
const QByteArray Injection = "'); DROP TABLE calls; --";

QByteArray numbered(int n)
{
    return TestSupport::callRecord({"Company " + QByteArray::number(n), "Caller", "10:00:00", "22.12.2026",
                                    "Problem " + QByteArray::number(n) + "\r\nsecond line", "Response", "Action",
                                    "Marwenna"});
}

QByteArray awkwardCall()
{
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    return TestSupport::callRecord(
        {Injection, "Caller\t\\N", "10:00:00", "22.12.2026", high, Injection + " \\. \\\\", "", "Zo\xEB"});
}

// The hashes the last release stored for numbered(1), awkwardCall() and
// numbered(3): its own algorithm, which version 2 replaces.
const QStringList VersionOneHashes{"2315495274759974259", "2864366331558517226", "8433558199297022940"};

// The last release's tables, as it made them.
const char *const VersionOne[] = {
    "CREATE TABLE dialvane_schema (version INTEGER NOT NULL)",
    "CREATE TABLE logs (id @ID, desk TEXT NOT NULL, device BIGINT NOT NULL, inode BIGINT NOT NULL, "
    "head_hash BIGINT NOT NULL, calls BIGINT NOT NULL, digest BIGINT NOT NULL, is_current BOOLEAN NOT NULL, "
    "first_seen @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP, last_synced @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP)",
    "CREATE INDEX logs_file ON logs (desk, device, inode)",
    "CREATE TABLE calls (log_id BIGINT NOT NULL, position BIGINT NOT NULL, desk TEXT NOT NULL, "
    "company TEXT NOT NULL, caller TEXT NOT NULL, call_time TEXT NOT NULL, call_date TEXT NOT NULL, "
    "problem TEXT NOT NULL, response TEXT NOT NULL, action TEXT NOT NULL, taken_by TEXT NOT NULL, "
    "record_hash BIGINT NOT NULL, first_seen @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "last_changed @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP, in_log BOOLEAN NOT NULL, "
    "PRIMARY KEY (log_id, position))",
    "CREATE INDEX calls_desk ON calls (desk, in_log)",
    "INSERT INTO dialvane_schema (version) VALUES (1)",
};

using Value = std::variant<qint64, QByteArray>;

// Statements and queries on either database, through its own library.
class Database
{
public:
    Database(Backend backend, const QString &name) : m_backend(backend)
    {
        if (backend == Backend::Sqlite)
            sqlite3_open_v2(QFile::encodeName(name).constData(), &m_sqlite,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        else
            m_pg = PQconnectdb(name.toUtf8().constData());
    }
    ~Database()
    {
        sqlite3_close(m_sqlite);
        PQfinish(m_pg);
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Rows as cells joined by '|'; an error as one row "<error> ...".
    QStringList exec(QByteArray sql, const std::vector<Value> &params = {})
    {
        std::vector<QByteArray> texts;
        texts.reserve(params.size());
        for (const Value &value : params)
            texts.push_back(std::holds_alternative<qint64>(value) ? QByteArray::number(std::get<qint64>(value))
                                                                  : std::get<QByteArray>(value));
        return m_backend == Backend::Sqlite ? execSqlite(sql.replace('$', '?'), texts) : execPostgres(sql, texts);
    }

private:
    QStringList execSqlite(const QByteArray &sql, const std::vector<QByteArray> &texts)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_sqlite, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            return {QStringLiteral("<error> ") + QString::fromUtf8(sqlite3_errmsg(m_sqlite))};
        for (std::size_t i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(statement, int(i + 1), texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
        QStringList rows;
        int step = 0;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
            rows << cells.join(QLatin1Char('|'));
        }
        if (step != SQLITE_DONE)
            rows << QStringLiteral("<error> ") + QString::fromUtf8(sqlite3_errmsg(m_sqlite));
        sqlite3_finalize(statement);
        return rows;
    }

    QStringList execPostgres(const QByteArray &sql, const std::vector<QByteArray> &texts)
    {
        std::vector<const char *> values;
        values.reserve(texts.size());
        for (const QByteArray &text : texts)
            values.push_back(text.constData());
        PGresult *result =
            PQexecParams(m_pg, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        QStringList rows;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            rows << QStringLiteral("<error> ") + QString::fromUtf8(PQerrorMessage(m_pg));
        for (int r = 0; status == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
            QStringList cells;
            for (int c = 0; c < PQnfields(result); ++c)
                cells << QString::fromUtf8(PQgetvalue(result, r, c));
            rows << cells.join(QLatin1Char('|'));
        }
        PQclear(result);
        return rows;
    }

    Backend m_backend;
    sqlite3 *m_sqlite = nullptr;
    PGconn *m_pg = nullptr;
};

// What the migration must keep of every row: all but its hash.
const char *const KeptQuery = "SELECT log_id, position, desk, company, caller, call_time, call_date, problem, "
                              "response, action, taken_by, first_seen, last_changed, in_log FROM calls "
                              "ORDER BY log_id, position";

} // namespace

class TestSchemaMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void migrationKeepsEveryCall_data();
    void migrationKeepsEveryCall();
    void syncAsksForTheSetUp_data();
    void syncAsksForTheSetUp();

private:
    // A fresh database owned by calls_owner: its name for the tool and a
    // superuser's (or the file's) for the test.
    bool freshDatabase(Backend backend, QString &forTool, QString &forTest);
    void fillVersionOne(Database &db, Backend backend, const QByteArray &file, bool oversize);
    Run tool(const QStringList &args);

    std::unique_ptr<PgServer> m_server;
    QTemporaryDir m_dir;
    int m_databases = 0;
};

void TestSchemaMigration::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<PgServer>();
    QString why;
    QVERIFY2(m_server->start(why), qPrintable(why));
    QVERIFY2(TestSupport::makeLoginRoles(*m_server, {QStringLiteral("calls_owner"), QStringLiteral("north")},
                                         Password, why),
             qPrintable(why));
    QVERIFY2(!TestSupport::writePasswordFile(*m_server, Password, why).isEmpty(), qPrintable(why));
}

void TestSchemaMigration::cleanupTestCase()
{
    QString why;
    if (m_server)
        QVERIFY2(m_server->down(why), qPrintable(why));
}

Run TestSchemaMigration::tool(const QStringList &args)
{
    return TestSupport::runToolWithPasswords(*m_server, args, m_dir.path());
}

bool TestSchemaMigration::freshDatabase(Backend backend, QString &forTool, QString &forTest)
{
    ++m_databases;
    if (backend == Backend::Sqlite) {
        forTool = forTest = m_dir.filePath(QStringLiteral("calls-%1.db").arg(m_databases));
        return true;
    }
    const QString name = QStringLiteral("migration%1").arg(m_databases);
    QString why;
    // The case makes the tables of the last release itself.
    forTool =
        TestSupport::freshDatabase(*m_server, name, why, QStringLiteral("calls_owner"), TestSupport::Tables::None);
    if (forTool.isEmpty())
        qWarning("%s", qPrintable(why));
    forTest = m_server->connection(name);
    return !forTool.isEmpty();
}

// The tables and rows the last release left after a sync of file as desk
// north, with its hashes; made by the owner on PostgreSQL.
void TestSchemaMigration::fillVersionOne(Database &db, Backend backend, const QByteArray &file, bool oversize)
{
    const bool postgres = backend == Backend::Postgres;
    if (postgres)
        QCOMPARE(db.exec("SET ROLE calls_owner"), QStringList());
    for (const char *statement : VersionOne) {
        QByteArray sql(statement);
        sql.replace("@ID", postgres ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY");
        sql.replace("@TIME", postgres ? "TIMESTAMPTZ" : "TEXT");
        QCOMPARE(db.exec(sql), QStringList());
    }
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(m_dir.filePath(QStringLiteral("PrevCallers.dat"))).constData(), &info), 0);
    QCOMPARE(db.exec("INSERT INTO logs (id, desk, device, inode, head_hash, calls, digest, is_current, first_seen, "
                     "last_synced) VALUES (1, 'north', $1, $2, $3, 3, 0, TRUE, '2026-12-22 10:00:00', "
                     "'2026-12-22 10:00:00')",
                     {qint64(info.st_dev), qint64(info.st_ino), VersionOneHashes[0].toUtf8()}),
             QStringList());
    for (int p = 1; p <= 3; ++p) {
        const CallRecord call = decodeRecord(file.mid(qsizetype(p - 1) * 830, 830));
        std::vector<Value> values{qint64(p)};
        for (const Field field : AllFields)
            values.emplace_back(FieldText(call, field).toUtf8());
        // The last release took a field of any length.
        if (oversize && p == 2)
            values[1] = QByteArray(21, 'x');
        values.emplace_back(VersionOneHashes[p - 1].toUtf8());
        QCOMPARE(
            db.exec("INSERT INTO calls (log_id, position, desk, company, caller, call_time, call_date, problem, "
                    "response, action, taken_by, record_hash, first_seen, last_changed, in_log) VALUES (1, $1, "
                    "'north', $2, $3, $4, $5, $6, $7, $8, $9, $10, '2026-12-22 10:00:00', "
                    "'2026-12-22 10:00:00', TRUE)",
                    values),
            QStringList());
    }
    if (postgres)
        QCOMPARE(db.exec("RESET ROLE"), QStringList());
}

void TestSchemaMigration::migrationKeepsEveryCall_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("oversize");
    QTest::newRow("SQLite") << Backend::Sqlite << false;
    QTest::newRow("PostgreSQL") << Backend::Postgres << false;
    QTest::newRow("SQLite, a field too wide") << Backend::Sqlite << true;
    QTest::newRow("PostgreSQL, a field too wide") << Backend::Postgres << true;
}

void TestSchemaMigration::migrationKeepsEveryCall()
{
    QFETCH(Backend, backend);
    QFETCH(bool, oversize);
    const QString dataFile = m_dir.filePath(QStringLiteral("PrevCallers.dat"));
    const QByteArray file = numbered(1) + awkwardCall() + numbered(3) + Blank;
    QVERIFY(QFile::remove(dataFile) || !QFile::exists(dataFile));
    QVERIFY(writeFileBytes(dataFile, file));
    QString forTool;
    QString forTest;
    QVERIFY(freshDatabase(backend, forTool, forTest));
    Database db(backend, forTest);
    fillVersionOne(db, backend, file, oversize);
    const QStringList kept = db.exec(KeptQuery);
    QCOMPARE(kept.size(), 3);

    // The owner's setup on PostgreSQL, where a desk may make nothing; the
    // next sync in an SQLite file.
    const bool postgres = backend == Backend::Postgres;
    const QString north =
        postgres ? QString(forTool).replace(QStringLiteral("user=calls_owner"), QStringLiteral("user=north"))
                 : forTool;
    const QStringList setup{QStringLiteral("setup"),  forTool,
                            QStringLiteral("--desk"), QStringLiteral("north"),
                            QStringLiteral("--role"), QStringLiteral("north")};
    const Run moved = tool(
        postgres ? setup
                 : QStringList{QStringLiteral("sync"), forTool, QStringLiteral("--desk"), QStringLiteral("north")});
    if (oversize) {
        // Refused whole: the tables stay as they were, for the owner to mend.
        QVERIFY2(moved.err.contains("calls_company_width"), moved.err.constData());
        QCOMPARE(moved.exitCode, 3);
        QCOMPARE(db.exec("SELECT version FROM dialvane_schema"), QStringList{QStringLiteral("1")});
        QCOMPARE(db.exec("SELECT record_hash FROM calls ORDER BY position"), VersionOneHashes);
        return;
    }
    QCOMPARE(moved.err, QByteArray());
    QCOMPARE(moved.exitCode, 0);
    QVERIFY2(moved.out.startsWith(
                 postgres ? "the tables: brought from version 1 to version 2, every call kept (3)\n"
                          : "desk north: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n"),
             moved.out.constData());
    QCOMPARE(db.exec("SELECT version FROM dialvane_schema"), QStringList{QStringLiteral("2")});
    QCOMPARE(db.exec(KeptQuery), kept);
    // Each hash is XXH3-64 of the row's fields, each followed by a zero byte.
    QStringList hashes;
    for (int p = 1; p <= 3; ++p) {
        const CallRecord call = decodeRecord(file.mid(qsizetype(p - 1) * 830, 830));
        QByteArray text;
        for (const Field field : AllFields)
            text += FieldText(call, field).toUtf8() + '\0';
        hashes << QString::number(qint64(XXH3_64bits(text.constData(), std::size_t(text.size()))));
    }
    QCOMPARE(db.exec("SELECT record_hash FROM calls ORDER BY position"), hashes);

    // The desk's next sync finds its log as it was: nothing to do, and the
    // log row untouched (its digest made anew matches the file's).
    const QStringList logRow = db.exec("SELECT calls, digest, head_hash, last_synced FROM logs");
    const QString expected =
        QStringLiteral("desk north: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n");
    Run sync = tool({QStringLiteral("sync"), north, QStringLiteral("--desk"), QStringLiteral("north")});
    QCOMPARE(sync.err, QByteArray());
    QCOMPARE(QString::fromUtf8(sync.out), expected);
    QCOMPARE(db.exec("SELECT calls, digest, head_hash, last_synced FROM logs"), logRow);
    QCOMPARE(db.exec(KeptQuery), kept);

    // A call changed in place after the move is seen, as before it.
    QFile inPlace(dataFile);
    QVERIFY(inPlace.open(QIODevice::ReadWrite));
    QVERIFY(inPlace.seek(830));
    QCOMPARE(inPlace.write(numbered(2)), qint64(830));
    inPlace.close();
    sync = tool({QStringLiteral("sync"), north, QStringLiteral("--desk"), QStringLiteral("north")});
    QCOMPARE(sync.err, QByteArray());
    QCOMPARE(sync.out, QByteArray("desk north: 0 new, 1 changed, 0 no longer in the log, 0 back in the log\n"));
}

void TestSchemaMigration::syncAsksForTheSetUp_data()
{
    QTest::addColumn<bool>("versionOne");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("error");
    QTest::newRow("no tables yet") << false << QStringLiteral("north")
                                   << QStringLiteral("the database has no tables for dialvane-calls yet: its owner "
                                                     "makes them once with dialvane-calls setup DATABASE");
    QTest::newRow("version 1, as a desk")
        << true << QStringLiteral("north")
        << QStringLiteral("this role may not read the database's tables: their owner gives it a desk with "
                          "dialvane-calls setup DATABASE --desk NAME --role ROLE");
    QTest::newRow("version 1, as the owner")
        << true << QStringLiteral("calls_owner")
        << QStringLiteral("the database's tables are version 1: its owner brings them to version 2 once with "
                          "dialvane-calls setup DATABASE");
}

// A sync into PostgreSQL makes no table, whoever runs it, and says what the
// owner has to do first.
void TestSchemaMigration::syncAsksForTheSetUp()
{
    QFETCH(bool, versionOne);
    QFETCH(QString, role);
    QFETCH(QString, error);
    const QByteArray file = numbered(1) + Blank;
    QVERIFY(writeFileBytes(m_dir.filePath(QStringLiteral("PrevCallers.dat")), file));
    QString forTool;
    QString forTest;
    QVERIFY(freshDatabase(Backend::Postgres, forTool, forTest));
    Database db(Backend::Postgres, forTest);
    if (versionOne)
        fillVersionOne(db, Backend::Postgres, file, false);
    const QStringList before = db.exec(KeptQuery);
    const Run run = tool({QStringLiteral("sync"), forTool.replace(QStringLiteral("calls_owner"), role),
                          QStringLiteral("--desk"), QStringLiteral("north")});
    QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("dialvane-calls: the database: ") + error + '\n');
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(db.exec("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
             QStringList{versionOne ? QStringLiteral("3") : QStringLiteral("0")});
    QCOMPARE(db.exec(KeptQuery), before);
}

QTEST_GUILESS_MAIN(TestSchemaMigration)
#include "tst_schema_migration.moc"
