// SPDX-License-Identifier: MIT
#include "commands/report.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/report_feeder.h"
#include "format/report_page.h"
#include "locale_time.h"
#include "read/log_reader.h"

#include <ctime>

namespace CallsTool {

std::optional<int> readReportOptions(const CommandArguments &arguments, ReportOptions &options)
{
    if (const std::optional<int> status = arguments.outputFile(options.output))
        return *status;
    for (const QString &option : {QStringLiteral("from"), QStringLiteral("to")}) {
        if (!arguments.isSet(option))
            continue;
        const std::optional<QDate> date = readDate(arguments.value(option));
        if (!date)
            return usageError(QStringLiteral("--%1 \"%2\" is not a date as the log stores it (such as %3)")
                                  .arg(option, arguments.value(option), LocaleTime::shortDate(std::time(nullptr))),
                              arguments.name);
        (option == QLatin1String("from") ? options.from : options.to) = date;
    }
    if (options.from && options.to && *options.from > *options.to)
        return usageError(QStringLiteral("--from \"%1\" is after --to \"%2\": the period would hold no day")
                              .arg(arguments.value(QStringLiteral("from")), arguments.value(QStringLiteral("to"))),
                          arguments.name);
    if (arguments.isSet(QStringLiteral("repeat-days"))) {
        bool ok = false;
        options.repeatDays = arguments.value(QStringLiteral("repeat-days")).toInt(&ok);
        if (!ok || options.repeatDays < 0 || options.repeatDays > 3660)
            return usageError(QStringLiteral("--repeat-days \"%1\" is not a number of days from 0 to 3660")
                                  .arg(arguments.value(QStringLiteral("repeat-days"))),
                              arguments.name);
    }
    options.commonWords = arguments.value(QStringLiteral("common-words"));
    if (options.output.isEmpty())
        return usageError(QStringLiteral("report needs -o FILE.html"), arguments.name);
    options.path = arguments.dataFile();
    return std::nullopt;
}

void warnOfDates(const Report &report)
{
    if (report.unreadableDates() > 0)
        printError(
            QStringLiteral("%1 of the calls %2 a date that cannot be read%3; the page says so")
                .arg(report.unreadableDates())
                .arg(report.unreadableDates() == 1 ? QStringLiteral("has") : QStringLiteral("have"))
                .arg(report.dateFormName().isEmpty() ? QString() : QStringLiteral(" as ") + report.dateFormName()));
}

int runReport(const ReportOptions &options)
{
    CommandOutput output;
    const int opened = output.open(options.output, options.path);
    if (opened != ExitOk)
        return opened;
    Shape shape;
    Report report(options.from, options.to, Report::Source::DataFile, options.repeatDays);
    QString error;
    if (!options.commonWords.isEmpty() && !report.addCommonWords(options.commonWords, error)) {
        printError(error);
        return ExitUnreadable;
    }
    // The log's date form is known only once every date has been seen: the
    // dates are read first.
    const ReadResult read = readForReport(options.path, report, nullptr, shape, reportThreads());
    if (read.ok) {
        output.out().put(report.html(shape));
        warnOfDates(report);
    }
    return output.finish(read);
}

} // namespace CallsTool
