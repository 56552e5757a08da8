// SPDX-License-Identifier: MIT
// A team's PostgreSQL database set up as README.md says, line by line, on a
// server of the test's own with an owner, two desks and a reader, each with
// a password; then what a desk's role can and cannot do to another desk,
// and the user service's Environment line as systemd reads it.
#include "data_file.h"
#include "files.h"
#include "pg_database.h"
#include "pg_server.h"
#include "phone_data.h"
#include "tool_run.h"
#include "user_service.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

#include <map>
#include <memory>

#include <unistd.h>

using TestSupport::fileBytes;
using TestSupport::PgServer;
using TestSupport::Run;
using TestSupport::writeFileBytes;

namespace {

const QString Password = QStringLiteral("team-s3cret");
const QByteArray Blank(830, ' ');
const QString ReadmeHost = QStringLiteral("db.example.org");

QByteArray numbered(int n)
{
    return TestSupport::callRecord({"Company " + QByteArray::number(n), "Caller", "10:00:00", "22.12.2026",
                                    "Problem " + QByteArray::number(n) + "\r\nsecond line", "Response", "Action",
                                    "Marwenna"});
}

// Every byte of the upper half of the code page, and SQL's quotes.
QByteArray awkwardCall()
{
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    return TestSupport::callRecord(
        {"'); DROP TABLE calls; --", "Caller\t\\N", "10:00:00", "22.12.2026", high, "\\. \\\\", "", "Zo\xEB"});
}

QString sourceFile(const QString &name)
{
    return QStringLiteral(DIALVANE_SOURCE_DIR "/") + name;
}

// The sh blocks of the README's section on the team database, in order.
QList<QStringList> readmeBlocks()
{
    const QString readme = QString::fromUtf8(fileBytes(sourceFile(QStringLiteral("README.md"))));
    const qsizetype start = readme.indexOf(QStringLiteral("\n## Several desks, one database\n"));
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    const QString section = readme.mid(start, end - start);
    QList<QStringList> blocks;
    static const QRegularExpression block(QStringLiteral("```sh\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &match : block.globalMatch(section))
        blocks << match.captured(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return blocks;
}

// One statement's outcome: its error, or the rows changed and those read.
struct Outcome
{
    QString error;
    QString tuples;
    QStringList rows;
};

Outcome query(const QString &connection, const QString &sql)
{
    Outcome out;
    PGconn *db = PQconnectdb((connection + QStringLiteral(" password=") + Password).toUtf8().constData());
    PGresult *result = PQexec(db, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        out.error = QString::fromUtf8(PQerrorMessage(db)).trimmed();
    out.tuples = QString::fromUtf8(PQcmdTuples(result));
    for (int r = 0; status == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
        QStringList cells;
        for (int c = 0; c < PQnfields(result); ++c)
            cells << QString::fromUtf8(PQgetvalue(result, r, c));
        out.rows << cells.join(QLatin1Char('|'));
    }
    PQclear(result);
    PQfinish(db);
    return out;
}

struct Shell
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A line of the README through bash. Without a controlling terminal (a
// session of its own), the password prompts of createuser read input.
Shell runLine(const QString &line, const QProcessEnvironment &environment, const QString &folder,
              const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), line});
    process.write(input);
    process.closeWriteChannel();
    Shell shell;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        shell.exitCode = process.exitCode();
    else
        process.kill();
    process.waitForFinished();
    shell.out = QString::fromUtf8(process.readAllStandardOutput());
    shell.err = QString::fromUtf8(process.readAllStandardError());
    return shell;
}

} // namespace

class TestTeamDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void environmentLineIsOneVariable_data();
    void environmentLineIsOneVariable();
    void readmeSetUpAsWritten();
    void deskCannotTouchAnotherDesk_data();
    void deskCannotTouchAnotherDesk();
    void toolRefusesWhatARoleMayNotDo_data();
    void toolRefusesWhatARoleMayNotDo();

private:
    // The environment of a person: a home of their own and the programs.
    QProcessEnvironment person(const QString &name);
    QString personHome(const QString &name);
    // The README's lines with the test server in place of db.example.org.
    QString onTestServer(QString line) const;
    void runDeskBlock(const QStringList &block, const QString &desk, const QByteArray &log);
    // The rows of south's desk as the superuser sees them.
    QStringList southRows() const;
    Run toolAs(const QStringList &args, const QString &folder);

    std::unique_ptr<PgServer> m_server;
    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<QTemporaryDir>> m_homes;
    bool m_setUp = false;
};

void TestTeamDatabase::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<PgServer>();
    QString why;
    QVERIFY2(m_server->start(why), qPrintable(why));
    // dialvane-calls on the PATH, as the package puts it there.
    QVERIFY(QFile::link(TestSupport::toolPath(), m_dir.filePath(QStringLiteral("dialvane-calls"))));
    // Every role's password for the tool's own runs below.
    QVERIFY2(!TestSupport::writePasswordFile(*m_server, Password, why).isEmpty(), qPrintable(why));
}

void TestTeamDatabase::cleanupTestCase()
{
    QString why;
    if (m_server)
        QVERIFY2(m_server->down(why), qPrintable(why));
}

QString TestTeamDatabase::personHome(const QString &name)
{
    std::unique_ptr<QTemporaryDir> &home = m_homes[name];
    if (!home)
        home = std::make_unique<QTemporaryDir>();
    return home->path();
}

QProcessEnvironment TestTeamDatabase::person(const QString &name)
{
    QProcessEnvironment environment;
    const QString home = personHome(name);
    environment.insert(QStringLiteral("HOME"), home);
    // libpq before 16 takes the home folder from the password database, not
    // HOME: the file is named as well, the same ~/.pgpass.
    environment.insert(QStringLiteral("PGPASSFILE"), home + QStringLiteral("/.pgpass"));
    environment.insert(QStringLiteral("PATH"),
                       m_dir.path() + QLatin1Char(':') + m_server->programs() + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

QString TestTeamDatabase::onTestServer(QString line) const
{
    return line.replace(ReadmeHost, m_server->socketFolder()).replace(QStringLiteral("PASSWORD"), Password);
}

Run TestTeamDatabase::toolAs(const QStringList &args, const QString &folder)
{
    return TestSupport::runToolWithPasswords(*m_server, args, folder);
}

QStringList TestTeamDatabase::southRows() const
{
    return query(m_server->connection(QStringLiteral("calls")),
                 QStringLiteral("SELECT log_id, position, company, problem, record_hash, in_log, last_changed "
                                "FROM calls WHERE desk = 'south' ORDER BY position"))
        .rows;
}

void TestTeamDatabase::environmentLineIsOneVariable_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QStringList>("variables");
    const QRegularExpression readme(QStringLiteral("# \\[Service\\] (Environment=.*)$"));
    const QRegularExpression unit(QStringLiteral("^#\\s+(Environment=.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpression man(QStringLiteral("^(Environment=.*)$"), QRegularExpression::MultilineOption);
    QString inReadme;
    for (const QStringList &block : readmeBlocks()) {
        for (const QString &line : block) {
            if (readme.match(line).hasMatch())
                inReadme = readme.match(line).captured(1);
        }
    }
    const QString inUnit =
        unit.match(QString::fromUtf8(fileBytes(sourceFile(QStringLiteral("data/dialvane-sync.service"))))).captured(1);
    const QString inMan =
        man.match(QString::fromUtf8(fileBytes(sourceFile(QStringLiteral("man/dialvane-calls.1"))))).captured(1);
    const QStringList one{QStringLiteral("DIALVANE_DATABASE=host=db.example.org dbname=calls user=north")};
    QTest::newRow("README") << inReadme << one;
    QTest::newRow("the unit's comment") << inUnit << one;
    QTest::newRow("the manual") << inMan << one;
    // What the line said before: systemd reads three assignments.
    QTest::newRow("unquoted") << QStringLiteral("Environment=DIALVANE_DATABASE=host=db.example.org dbname=calls "
                                                "user=north")
                              << QStringList{QStringLiteral("DIALVANE_DATABASE=host=db.example.org"),
                                             QStringLiteral("dbname=calls"), QStringLiteral("user=north")};
}

void TestTeamDatabase::environmentLineIsOneVariable()
{
    QFETCH(QString, assignment);
    QFETCH(QStringList, variables);
    QVERIFY2(!TestSupport::systemdManager().isEmpty(), "systemd is not installed (the Debian package systemd)");
    QVERIFY(assignment.startsWith(QStringLiteral("Environment=")));
    QString why;
    const QStringList found =
        TestSupport::systemdEnvironment(sourceFile(QStringLiteral("data/dialvane-sync.service")), assignment, why);
    QVERIFY2(!found.isEmpty(), qPrintable(why));
    QCOMPARE(found, variables);
}

void TestTeamDatabase::runDeskBlock(const QStringList &block, const QString &desk, const QByteArray &log)
{
    const QString home = personHome(desk);
    const QProcessEnvironment environment = person(desk);
    for (QString line : block) {
        line = onTestServer(line.replace(QStringLiteral("north"), desk));
        // The package is the build's tool here, and systemd's manager is
        // not running: what the service would run, it runs as the unit
        // says, with the variable as systemd parses the edit's line.
        if (line.startsWith(QStringLiteral("sudo apt-get install ./dialvane_"))
            || line.startsWith(QStringLiteral("systemctl --user enable --now dialvane-sync")))
            continue;
        if (line.startsWith(QStringLiteral("systemctl --user edit dialvane-sync"))) {
            const QString assignment = line.mid(line.indexOf(QStringLiteral("Environment=")));
            QString why;
            const QStringList variables = TestSupport::systemdEnvironment(
                sourceFile(QStringLiteral("data/dialvane-sync.service")), assignment, why);
            QVERIFY2(variables.size() == 1, qPrintable(variables.join(QLatin1Char('\n')) + why));
            QVERIFY(variables.front().startsWith(QStringLiteral("DIALVANE_DATABASE=")));
            QVERIFY(writeFileBytes(home + QStringLiteral("/PrevCallers.dat"), log));
            // The unit's ExecStart but for --follow (systemd's ${...} is one
            // argument, as bash's quoted $...), with the README's --desk
            // NAME, as the test machine's host name is no desk's.
            QProcessEnvironment withDatabase = environment;
            withDatabase.insert(QStringLiteral("DIALVANE_DATABASE"), variables.front().mid(18));
            const Shell sync = runLine(QStringLiteral("dialvane-calls sync \"$DIALVANE_DATABASE\" --desk ") + desk,
                                       withDatabase, home);
            QCOMPARE(sync.err, QString());
            QCOMPARE(sync.out,
                     QStringLiteral("desk %1: %2 new, 0 changed, 0 no longer in the log, 0 back in the log\n")
                         .arg(desk)
                         .arg(log.size() / 830 - 1));
            continue;
        }
        const Shell shell = runLine(line, environment, home);
        QVERIFY2(shell.exitCode == 0, qPrintable(line + QStringLiteral(": ") + shell.err));
        if (line.startsWith(QStringLiteral("psql"))) {
            // The desk's role counts its own desk's calls only.
            QVERIFY2(shell.out.contains(QRegularExpression(desk + QStringLiteral("\\s*\\|\\s*")
                                                           + QString::number(log.size() / 830 - 1))),
                     qPrintable(shell.out));
            QCOMPARE(shell.out.count(QStringLiteral(" | ")), 2); // the heading and one desk
        }
    }
}

void TestTeamDatabase::readmeSetUpAsWritten()
{
    const QList<QStringList> blocks = readmeBlocks();
    QCOMPARE(blocks.size(), 3);
    // The server's administrator: sudo -u postgres is the test server's
    // superuser; each password prompt gets the password twice.
    QProcessEnvironment admin = person(QStringLiteral("postgres"));
    admin.insert(QStringLiteral("PGHOST"), m_server->socketFolder());
    admin.insert(QStringLiteral("PGUSER"), QString::fromLatin1(PgServer::Superuser));
    for (const QString &line : blocks[0]) {
        QVERIFY2(line.startsWith(QStringLiteral("sudo -u postgres ")), qPrintable(line));
        const Shell shell = runLine(line.mid(17), admin, personHome(QStringLiteral("postgres")),
                                    (Password + QLatin1Char('\n') + Password + QLatin1Char('\n')).toUtf8());
        QVERIFY2(shell.exitCode == 0, qPrintable(line + QStringLiteral(": ") + shell.err));
    }
    Shell setup;
    for (const QString &line : blocks[1]) {
        setup = runLine(onTestServer(line), person(QStringLiteral("owner")), personHome(QStringLiteral("owner")));
        QVERIFY2(setup.exitCode == 0, qPrintable(line + QStringLiteral(": ") + setup.err));
    }
    QCOMPARE(setup.out.split(QLatin1Char('\n')).mid(0, 4),
             (QStringList{QStringLiteral("the tables: made, version 2"),
                          QStringLiteral("desk north: written by role north"),
                          QStringLiteral("desk south: written by role south"), QStringLiteral("reader: role lead")}));
    const QByteArray northLog = numbered(1) + awkwardCall() + numbered(3) + Blank;
    runDeskBlock(blocks[2], QStringLiteral("north"), northLog);
    // A desk's rows go in arrays, not COPY, which row policies refuse: the
    // text of every field arrives byte for byte.
    QStringList expected;
    for (int p = 0; p < 3; ++p) {
        const PhoneData::CallRecord call = PhoneData::decodeRecord(northLog.mid(qsizetype(p) * 830, 830));
        QStringList fields;
        for (const PhoneData::Field field : PhoneData::AllFields)
            fields << PhoneData::FieldText(call, field);
        expected << fields.join(QLatin1Char('|'));
    }
    QCOMPARE(
        query(m_server->connection(QStringLiteral("calls")),
              QStringLiteral("SELECT company, caller, call_time, call_date, problem, response, action, taken_by "
                             "FROM calls WHERE desk = 'north' ORDER BY position"))
            .rows,
        expected);
    runDeskBlock(blocks[2], QStringLiteral("south"), numbered(4) + numbered(5) + Blank);

    // The reader sees every desk, with its own line of the README's kind.
    QString check = blocks[2].last();
    QVERIFY(check.startsWith(QStringLiteral("psql")));
    const QString lead = QStringLiteral("lead");
    QVERIFY(writeFileBytes(personHome(lead) + QStringLiteral("/.pgpass"),
                           onTestServer(QStringLiteral("db.example.org:5432:calls:lead:PASSWORD\n")).toUtf8()));
    QVERIFY(
        QFile::setPermissions(personHome(lead) + QStringLiteral("/.pgpass"), QFile::ReadOwner | QFile::WriteOwner));
    const Shell read =
        runLine(onTestServer(check.replace(QStringLiteral("user=north"), QStringLiteral("user=lead"))),
                person(lead), personHome(lead));
    QVERIFY2(read.out.contains(QRegularExpression(QStringLiteral("north\\s*\\|\\s*3")))
                 && read.out.contains(QRegularExpression(QStringLiteral("south\\s*\\|\\s*2"))),
             qPrintable(read.out + read.err));
    // The reader's summary and report over every desk.
    const QString asLead = onTestServer(QStringLiteral("host=db.example.org dbname=calls user=lead"));
    const Shell summary = runLine(QStringLiteral("dialvane-calls summary --database '%1'").arg(asLead),
                                  person(lead), personHome(lead));
    QVERIFY2(summary.exitCode == 0 && summary.out.startsWith(QStringLiteral("Calls: 5\n")),
             qPrintable(summary.out + summary.err));
    const Shell report = runLine(QStringLiteral("dialvane-calls report --database '%1' -o team.html").arg(asLead),
                                 person(lead), personHome(lead));
    QVERIFY2(report.exitCode == 0, qPrintable(report.err));
    QVERIFY(fileBytes(personHome(lead) + QStringLiteral("/team.html")).contains("5 of the 5 calls in the database"));

    // The owner's line again: nothing to make, the same desks and rights
    // (the cases below run on what it left).
    const Shell again = runLine(onTestServer(blocks[1].last()), person(QStringLiteral("owner")),
                                personHome(QStringLiteral("owner")));
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QCOMPARE(again.out,
             QString(setup.out).replace(QStringLiteral("made, version 2"), QStringLiteral("at version 2 already")));
    m_setUp = true;
}

// Rows a desk writes that would be another desk's, or no call at all.
void addForgedRows()
{
    const QString columns =
        QStringLiteral("(log_id, position, desk, company, caller, call_time, call_date, problem, "
                       "response, action, taken_by, record_hash, in_log)");
    const QString north = QStringLiteral("north");
    QTest::newRow("write a call as another desk")
        << north
        << QStringLiteral(
               "INSERT INTO calls %1 VALUES (@SOUTHLOG, 3, 'south', 'forged', '', '', '', '', '', '', '', "
               "0, TRUE)")
               .arg(columns)
        << QStringLiteral("error:new row violates row-level security policy for table \"calls\"");
    QTest::newRow("forge a call in another desk's log")
        << north
        << QStringLiteral(
               "INSERT INTO calls %1 VALUES (@SOUTHLOG, 3, 'north', 'forged', '', '', '', '', '', '', '', "
               "0, TRUE)")
               .arg(columns)
        << QStringLiteral("error:violates foreign key constraint \"calls_log\"");
    QTest::newRow("forge a call far out in another desk's log")
        << north
        << QStringLiteral(
               "INSERT INTO calls %1 VALUES (@SOUTHLOG, 1000000000000000, 'north', '', '', '', '', '', '', "
               "'', '', 0, TRUE)")
               .arg(columns)
        << QStringLiteral("error:violates foreign key constraint \"calls_log\"");
    QTest::newRow("a log of another desk")
        << north
        << QStringLiteral("INSERT INTO logs (desk, device, inode, head_hash, calls, digest, is_current) "
                          "VALUES ('south', 1, 1, 0, 0, 0, TRUE)")
        << QStringLiteral("error:new row violates row-level security policy for table \"logs\"");
}

void TestTeamDatabase::deskCannotTouchAnotherDesk_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("sql");
    // "error:" and what the refusal says, or "changed:" and the rows the
    // statement changed or counted.
    QTest::addColumn<QString>("outcome");
    const QString columns =
        QStringLiteral("(log_id, position, desk, company, caller, call_time, call_date, problem, "
                       "response, action, taken_by, record_hash, in_log)");
    const QString north = QStringLiteral("north");
    QTest::newRow("change another desk's call")
        << north << QStringLiteral("UPDATE calls SET company = 'forged' WHERE desk = 'south'")
        << QStringLiteral("changed:0");
    QTest::newRow("take another desk's calls out of its log")
        << north << QStringLiteral("UPDATE calls SET in_log = FALSE WHERE desk = 'south'")
        << QStringLiteral("changed:0");
    QTest::newRow("change another desk's log")
        << north << QStringLiteral("UPDATE logs SET calls = 0, digest = 0 WHERE desk = 'south'")
        << QStringLiteral("changed:0");
    QTest::newRow("read another desk's calls")
        << north << QStringLiteral("SELECT count(*) FROM calls WHERE desk = 'south'") << QStringLiteral("rows:0");
    QTest::newRow("delete another desk's calls") << north << QStringLiteral("DELETE FROM calls WHERE desk = 'south'")
                                                 << QStringLiteral("error:permission denied for table calls");
    QTest::newRow("delete its own calls") << north << QStringLiteral("DELETE FROM calls")
                                          << QStringLiteral("error:permission denied for table calls");
    QTest::newRow("empty the table") << north << QStringLiteral("TRUNCATE calls")
                                     << QStringLiteral("error:permission denied for table calls");
    addForgedRows();
    QTest::newRow("move its calls to another desk") << north << QStringLiteral("UPDATE calls SET desk = 'south'")
                                                    << QStringLiteral("error:permission denied for table calls");
    QTest::newRow("give itself another desk") << north << QStringLiteral("UPDATE dialvane_desks SET role = 'north'")
                                              << QStringLiteral("error:permission denied for table dialvane_desks");
    QTest::newRow("change the tables' version")
        << north << QStringLiteral("UPDATE dialvane_schema SET version = 3")
        << QStringLiteral("error:permission denied for table dialvane_schema");
    QTest::newRow("make a table") << north << QStringLiteral("CREATE TABLE mine (a INTEGER)")
                                  << QStringLiteral("error:permission denied for schema public");
    QTest::newRow("an oversize field of its own")
        << north
        << QStringLiteral(
               "INSERT INTO calls %1 VALUES (@NORTHLOG, 4, 'north', repeat('x', 21), '', '', '', '', '', "
               "'', '', 0, TRUE)")
               .arg(columns)
        << QStringLiteral("error:violates check constraint \"calls_company_width\"");
    QTest::newRow("an oversize field, as the superuser")
        << QString::fromLatin1(PgServer::Superuser)
        << QStringLiteral("UPDATE calls SET taken_by = repeat('x', 50000000) WHERE desk = 'south'")
        << QStringLiteral("error:violates check constraint \"calls_taken_by_width\"");
    QTest::newRow("a reader writes") << QStringLiteral("lead")
                                     << QStringLiteral("UPDATE calls SET company = 'forged' WHERE desk = 'south'")
                                     << QStringLiteral("error:permission denied for table calls");
    QTest::newRow("a reader deletes") << QStringLiteral("lead") << QStringLiteral("DELETE FROM calls")
                                      << QStringLiteral("error:permission denied for table calls");
}

void TestTeamDatabase::deskCannotTouchAnotherDesk()
{
    QFETCH(QString, role);
    QFETCH(QString, sql);
    QFETCH(QString, outcome);
    QVERIFY2(m_setUp, "the README's set-up did not run");
    const QString owner = m_server->connection(QStringLiteral("calls"));
    const QStringList before = southRows();
    QCOMPARE(before.size(), 2);
    const QString southLog =
        query(owner, QStringLiteral("SELECT id FROM logs WHERE desk = 'south' AND is_current")).rows.value(0);
    const QString northLog =
        query(owner, QStringLiteral("SELECT id FROM logs WHERE desk = 'north' AND is_current")).rows.value(0);
    sql.replace(QStringLiteral("@SOUTHLOG"), southLog).replace(QStringLiteral("@NORTHLOG"), northLog);
    const Outcome done = query(m_server->connection(QStringLiteral("calls"), role), sql);
    if (outcome.startsWith(QStringLiteral("error:")))
        QVERIFY2(done.error.contains(outcome.mid(6)), qPrintable(done.error));
    else if (outcome.startsWith(QStringLiteral("rows:")))
        QCOMPARE(done.rows, QStringList{outcome.mid(5)});
    else {
        QCOMPARE(done.error, QString());
        QCOMPARE(done.tuples, outcome.mid(8));
    }
    QCOMPARE(southRows(), before);
}

void TestTeamDatabase::toolRefusesWhatARoleMayNotDo_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString north = QStringLiteral("north");
    QTest::newRow("sync another desk") << north
                                       << QStringList{QStringLiteral("sync"), QStringLiteral("--desk"),
                                                      QStringLiteral("south")}
                                       << QStringLiteral("desk south is written by role south, not by north");
    QTest::newRow("sync a desk no one has")
        << north << QStringList{QStringLiteral("sync"), QStringLiteral("--desk"), QStringLiteral("east")}
        << QStringLiteral("desk east has no role in this database");
    QTest::newRow("a reader syncs") << QStringLiteral("lead")
                                    << QStringList{QStringLiteral("sync"), QStringLiteral("--desk"), north}
                                    << QStringLiteral("role lead may not sync into this database");
    QTest::newRow("a desk runs the set-up")
        << north
        << QStringList{QStringLiteral("setup"), QStringLiteral("--desk"), north, QStringLiteral("--role"), north}
        << QStringLiteral("setup is for the owner of the database's tables, role calls_owner, not north");
    QTest::newRow("a reader runs the set-up")
        << QStringLiteral("lead") << QStringList{QStringLiteral("setup")}
        << QStringLiteral("setup is for the owner of the database's tables, role calls_owner, not lead");
    QTest::newRow("the owner as a desk")
        << QStringLiteral("calls_owner")
        << QStringList{QStringLiteral("setup"), QStringLiteral("--desk"), QStringLiteral("east"),
                       QStringLiteral("--role"), QStringLiteral("calls_owner")}
        << QStringLiteral("role calls_owner owns the tables, which no row policy holds");
    QTest::newRow("a role the server lacks")
        << QStringLiteral("calls_owner")
        << QStringList{QStringLiteral("setup"), QStringLiteral("--reader"), QStringLiteral("nobody_here")}
        << QStringLiteral("there is no role nobody_here on the server");
}

void TestTeamDatabase::toolRefusesWhatARoleMayNotDo()
{
    QFETCH(QString, role);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QVERIFY2(m_setUp, "the README's set-up did not run");
    const QStringList before = southRows();
    const QString roles = query(m_server->connection(QStringLiteral("calls")),
                                QStringLiteral("SELECT desk, role FROM dialvane_desks ORDER BY desk"))
                              .rows.join(QLatin1Char(' '));
    args.insert(1, m_server->connection(QStringLiteral("calls"), role));
    QTemporaryDir folder;
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("PrevCallers.dat")), numbered(9) + Blank));
    const Run run = toolAs(args, folder.path());
    QVERIFY2(QString::fromUtf8(run.err).contains(error), run.err.constData());
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(southRows(), before);
    QCOMPARE(query(m_server->connection(QStringLiteral("calls")),
                   QStringLiteral("SELECT desk, role FROM dialvane_desks ORDER BY desk"))
                 .rows.join(QLatin1Char(' ')),
             roles);
    // South's own sync finds its calls as it left them.
    const Run south =
        toolAs({QStringLiteral("sync"), m_server->connection(QStringLiteral("calls"), QStringLiteral("south")),
                QStringLiteral("--desk"), QStringLiteral("south")},
               personHome(QStringLiteral("south")));
    QCOMPARE(south.err, QByteArray());
    QCOMPARE(south.out, QByteArray("desk south: 0 new, 0 changed, 0 no longer in the log, 0 back in the log\n"));
}

QTEST_GUILESS_MAIN(TestTeamDatabase)
#include "tst_team_database.moc"
