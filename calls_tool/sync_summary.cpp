// SPDX-License-Identifier: MIT
#include "sync_summary.h"

#include "calls_command.h"
#include "calls_console.h"
#include "sync_database.h"

#include <QFile>

#include <algorithm>

namespace CallsTool {

namespace {

// A line of the table stays one line: control characters, line breaks too,
// show as spaces, as summary of a data file shows them.
QString oneLine(const QByteArray &text)
{
    QString line = QString::fromUtf8(text);
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            c = QLatin1Char(' ');
    }
    return line;
}

// Desk and label on the left, the count right-aligned under "Calls".
QByteArray countTable(const QString &heading, const std::vector<SqlRow> &rows)
{
    const QString desk = QStringLiteral("Desk");
    qsizetype deskWidth = desk.size();
    qsizetype labelWidth = heading.size();
    qsizetype countWidth = 5;
    for (const SqlRow &row : rows) {
        deskWidth = std::max(deskWidth, oneLine(row[0]).size());
        labelWidth = std::max(labelWidth, oneLine(row[1]).size());
        countWidth = std::max(countWidth, row[2].size());
    }
    QString out = desk.leftJustified(deskWidth + 2) + heading.leftJustified(labelWidth + 2)
                  + QStringLiteral("Calls").rightJustified(countWidth) + QLatin1Char('\n');
    for (const SqlRow &row : rows)
        out += oneLine(row[0]).leftJustified(deskWidth + 2) + oneLine(row[1]).leftJustified(labelWidth + 2)
               + QString::fromUtf8(row[2]).rightJustified(countWidth) + QLatin1Char('\n');
    return out.toUtf8();
}

} // namespace

int databaseSummary(const QString &database)
{
    if (databaseKind(database) == DatabaseKind::Sqlite && !QFile::exists(database)) {
        printError(database + QStringLiteral(": no such file"));
        return ExitUnreadable;
    }
    if (databaseKind(database) == DatabaseKind::Postgres) {
        const QString problem = connectionStringProblem(database);
        if (!problem.isEmpty()) {
            printError(problem);
            return ExitUsage;
        }
    }
    QString error;
    const std::unique_ptr<SyncDatabase> db = openDatabase(database, error);
    if (!db) {
        printError(QStringLiteral("the database: ") + error);
        return ExitUnreadable;
    }
    std::vector<SqlRow> total;
    std::vector<SqlRow> takers;
    std::vector<SqlRow> dates;
    // One snapshot for the three counts, so a sync between them cannot make
    // them disagree.
    const bool read =
        db->begin() && db->exec("SELECT count(*) FROM calls WHERE in_log", {}, &total)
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

} // namespace CallsTool
