// SPDX-License-Identifier: MIT
#include "sync/team_summary.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/report_page.h"
#include "sync/database.h"
#include "sync/open_database.h"
#include "sync/postgres.h"

#include <QFile>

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

} // namespace

int databaseSummary(const QString &database)
{
    int status = ExitOk;
    const std::unique_ptr<SyncDatabase> db = openToRead(database, status);
    if (!db)
        return status;
    std::vector<SqlRow> total;
    std::vector<SqlRow> takers;
    std::vector<SqlRow> dates;
    // One snapshot for the three counts, so a sync between them cannot make
    // them disagree.
    const bool read =
        db->beginReading() && db->exec("SELECT count(*) FROM calls WHERE in_log", {}, &total)
        && db->exec("SELECT desk, taken_by, count(*) FROM calls WHERE in_log GROUP BY desk, taken_by "
                    "ORDER BY desk, count(*) DESC, MIN(position)",
                    {}, &takers)
        && db->exec("SELECT desk, call_date, count(*) FROM calls WHERE in_log GROUP BY desk, call_date "
                    "ORDER BY desk, MIN(position)",
                    {}, &dates);
    db->rollback();
    if (!read || total.empty()) {
        printError(QStringLiteral("the database: %1").arg(read ? QStringLiteral("no answer") : db->error()));
        return ExitUnreadable;
    }
    QByteArray out = "Calls: " + total.front().front() + '\n';
    if (!takers.empty())
        out +=
            '\n' + countTable(QStringLiteral("Taken by"), takers) + '\n' + countTable(QStringLiteral("Date"), dates);
    return writeStandardOutput(out);
}

int databaseReport(const QString &database, const QString &output, std::optional<QDate> from, std::optional<QDate> to)
{
    int status = ExitOk;
    const std::unique_ptr<SyncDatabase> db = openToRead(database, status);
    if (!db)
        return status;
    // One statement, so one snapshot; calls alike in every counted field
    // come as one row with their number.
    std::vector<SqlRow> rows;
    if (!db->exec("SELECT desk, call_date, call_time, taken_by, company, CASE WHEN in_log THEN 1 ELSE 0 END, "
                  "count(*) FROM calls GROUP BY desk, call_date, call_time, taken_by, company, in_log",
                  {}, &rows)) {
        printError(QStringLiteral("the database: ") + db->error());
        return ExitUnreadable;
    }
    Report report(from, to, Report::Source::Database);
    std::int64_t stored = 0;
    for (const SqlRow &row : rows) {
        const std::int64_t times = row[6].toLongLong();
        stored += times;
        report.add({row[0], row[1], row[2], row[3], row[4], row[5] == "1"}, times);
    }
    // The file is opened only now: a database that cannot be read leaves it
    // as it was.
    CommandOutput out;
    const int opened = out.open(output, database, false);
    if (opened != ExitOk)
        return opened;
    out.out().put(report.html(database, stored));
    ReadResult read;
    read.ok = true;
    return out.finish(read);
}

} // namespace CallsTool
