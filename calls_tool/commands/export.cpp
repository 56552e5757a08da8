// SPDX-License-Identifier: MIT
#include "commands/export.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/cells.h"
#include "read/log_reader.h"

#include <optional>

namespace CallsTool {

int runExport(const CommandArguments &arguments)
{
    const QString format = arguments.isSet(QStringLiteral("format")) ? arguments.value(QStringLiteral("format"))
                                                                     : QStringLiteral("csv");
    if (format != QLatin1String("csv") && format != QLatin1String("json"))
        return usageError(QStringLiteral("unknown format \"%1\"; use csv or json").arg(format), arguments.name);
    const bool json = format == QLatin1String("json");
    if (json && arguments.isSet(QStringLiteral("bom")))
        return usageError(QStringLiteral("--bom is for CSV only"), arguments.name);
    QString file;
    if (const std::optional<int> status = arguments.outputFile(file))
        return *status;
    const bool raw = arguments.isSet(QStringLiteral("raw"));
    const QString path = arguments.dataFile();
    // Every call is written as the calls stream by, each piece's as soon as
    // the piece is read.
    CommandOutput output;
    const int opened = output.open(file, path);
    if (opened != ExitOk)
        return opened;
    Writer &out = output.out();
    Shape shape;
    if (!json)
        writeCsvHeader(out, arguments.isSet(QStringLiteral("bom")));
    bool none = true;
    const auto writeCall = [&](const char *record, std::int64_t position) {
        if (json)
            writeJsonCall(out, record, position, none);
        else
            writeCsvRow(out, record, raw);
        none = false;
        return output.writing();
    };
    const auto pieceDone = [&] { return output.flushPiece(); };
    const ReadResult read = LogReading(path).read(writeCall, shape, pieceDone);
    if (json && read.ok)
        writeJsonEnd(out, !none);
    return output.finish(read);
}

} // namespace CallsTool
