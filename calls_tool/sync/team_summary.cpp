// SPDX-License-Identifier: MIT
#include "sync/team_summary.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "commands/report.h"
#include "commands/summary.h"
#include "format/report_page.h"
#include "sync/database.h"
#include "sync/open_database.h"
#include "sync/postgres.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace CallsTool {

namespace {

// Desk and label on the left, the count right-aligned under "Calls"; each
// line of the table stays one line, as summary of a data file shows it.
QByteArray countTable(const QString &heading, const std::vector<SqlRow> &rows)
{
    const QString desk = QStringLiteral("Desk");
    qsizetype deskWidth = desk.size();
    qsizetype labelWidth = heading.size();
    qsizetype countWidth = 5;
    for (const SqlRow &row : rows) {
        deskWidth = std::max(deskWidth, oneLineText(row[0]).size());
        labelWidth = std::max(labelWidth, oneLineText(row[1]).size());
        countWidth = std::max(countWidth, row[2].size());
    }
    QString out = desk.leftJustified(deskWidth + 2) + heading.leftJustified(labelWidth + 2)
                  + QStringLiteral("Calls").rightJustified(countWidth) + QLatin1Char('\n');
    for (const SqlRow &row : rows)
        out += oneLineText(row[0]).leftJustified(deskWidth + 2) + oneLineText(row[1]).leftJustified(labelWidth + 2)
               + QString::fromUtf8(row[2]).rightJustified(countWidth) + QLatin1Char('\n');
    return out.toUtf8();
}

// The database to read, never created; null (the message printed) when it
// cannot be opened, with the exit status in status.
std::unique_ptr<SyncDatabase> openToRead(const QString &database, int &status)
{
    status = ExitUnreadable;
    if (databaseKind(database) == DatabaseKind::Sqlite && !QFile::exists(database)) {
        printError(database + QStringLiteral(": no such file"));
        return nullptr;
    }
    if (databaseKind(database) == DatabaseKind::Postgres) {
        const QString problem = connectionStringProblem(database);
        if (!problem.isEmpty()) {
            printError(problem);
            status = ExitUsage;
            return nullptr;
        }
    }
    QString error;
    std::unique_ptr<SyncDatabase> db = openDatabase(database, error);
    if (!db)
        printError(QStringLiteral("the database: ") + error);
    return db;
}

// Calls alike in every field the report counts come as one row with their
// number; `where` narrows them.
QByteArray reportRowsQuery(const char *where)
{
    return QByteArray("SELECT desk, call_date, call_time, taken_by, company, caller, problem, action, "
                      "CASE WHEN in_log THEN 1 ELSE 0 END, count(*), MIN(position) FROM calls ")
           + where + " GROUP BY desk, call_date, call_time, taken_by, company, caller, problem, action, in_log";
}

// The rows into the report, their dates first; gives the calls they hold.
std::int64_t feedReport(const std::vector<SqlRow> &rows, Report &report)
{
    const auto storedCall = [](const SqlRow &row) {
        return StoredCall{row[0], row[1], row[2], row[3],        row[4],
                          row[5], row[6], row[7], row[8] == "1", row[10].toLongLong()};
    };
    for (const SqlRow &row : rows)
        report.seeDate(storedCall(row), row[9].toLongLong());
    report.settleDates();
    std::int64_t stored = 0;
    for (const SqlRow &row : rows) {
        const std::int64_t times = row[9].toLongLong();
        stored += times;
        report.add(storedCall(row), times);
    }
    return stored;
}

QJsonArray rowsJson(const std::vector<SqlRow> &rows, const QString &name)
{
    QJsonArray out;
    for (const SqlRow &row : rows)
        out.append(QJsonObject{{QStringLiteral("desk"), oneLineText(row[0])},
                               {name, oneLineText(row[1])},
                               {QStringLiteral("calls"), row[2].toLongLong()}});
    return out;
}

} // namespace

int databaseSummary(const QString &database, const SummaryOptions &options)
{
    int status = ExitOk;
    const std::unique_ptr<SyncDatabase> db = openToRead(database, status);
    if (!db)
        return status;
    std::vector<SqlRow> total;
    std::vector<SqlRow> takers;
    std::vector<SqlRow> dates;
    std::vector<SqlRow> calls;
    // One snapshot for the counts, so a sync between them cannot make them
    // disagree.
    const bool read =
        db->beginReading() && db->exec("SELECT count(*) FROM calls WHERE in_log", {}, &total)
        && db->exec("SELECT desk, taken_by, count(*) FROM calls WHERE in_log GROUP BY desk, taken_by "
                    "ORDER BY desk, count(*) DESC, MIN(position)",
                    {}, &takers)
        && db->exec("SELECT desk, call_date, count(*) FROM calls WHERE in_log GROUP BY desk, call_date "
                    "ORDER BY desk, MIN(position)",
                    {}, &dates)
        && db->exec(reportRowsQuery("WHERE in_log").constData(), {}, &calls);
    db->rollback();
    if (!read || total.empty()) {
        printError(QStringLiteral("the database: %1").arg(read ? QStringLiteral("no answer") : db->error()));
        return ExitUnreadable;
    }
    QByteArray out = "Calls: " + total.front().front() + '\n';
    if (!takers.empty())
        out +=
            '\n' + countTable(QStringLiteral("Taken by"), takers) + '\n' + countTable(QStringLiteral("Date"), dates);
    Report report(std::nullopt, std::nullopt, Report::Source::Database, options.repeatDays);
    QString error;
    if (!options.commonWords.isEmpty() && !report.addCommonWords(options.commonWords, error)) {
        printError(error);
        return ExitUnreadable;
    }
    feedReport(calls, report);
    const QJsonObject counts{{QStringLiteral("calls"), total.front().front().toLongLong()},
                             {QStringLiteral("takenBy"), rowsJson(takers, QStringLiteral("name"))},
                             {QStringLiteral("dates"), rowsJson(dates, QStringLiteral("date"))}};
    return writeStandardOutput(summaryOutput(options, out, counts, report));
}

int databaseReport(const QString &database, const ReportOptions &options)
{
    int status = ExitOk;
    const std::unique_ptr<SyncDatabase> db = openToRead(database, status);
    if (!db)
        return status;
    // One statement, so one snapshot; calls alike in every counted field
    // come as one row with their number.
    std::vector<SqlRow> rows;
    if (!db->exec(reportRowsQuery("").constData(), {}, &rows)) {
        printError(QStringLiteral("the database: ") + db->error());
        return ExitUnreadable;
    }
    Report report(options.from, options.to, Report::Source::Database, options.repeatDays);
    QString error;
    if (!options.commonWords.isEmpty() && !report.addCommonWords(options.commonWords, error)) {
        printError(error);
        return ExitUnreadable;
    }
    const std::int64_t stored = feedReport(rows, report);
    // The database by what it is and where: a connection string may name a
    // user and settings that are no one else's business.
    QString place = QStringLiteral("SQLite file ") + database;
    if (databaseKind(database) == DatabaseKind::Postgres) {
        std::vector<SqlRow> name;
        const QString host = connectionHost(database);
        place = QStringLiteral("PostgreSQL database ")
                + (db->exec("SELECT current_database()", {}, &name) && !name.empty() ? QString::fromUtf8(name[0][0])
                                                                                     : QStringLiteral("(unnamed)"))
                + QStringLiteral(" on ")
                + (host.isEmpty() || host.startsWith(QLatin1Char('/')) ? QStringLiteral("this machine") : host);
    }
    // The file is opened only now: a database that cannot be read leaves it
    // as it was.
    CommandOutput out;
    const int opened = out.open(options.output, database);
    if (opened != ExitOk)
        return opened;
    out.out().put(report.html(place, stored));
    warnOfDates(report);
    ReadResult read;
    read.ok = true;
    return out.finish(read);
}

} // namespace CallsTool
