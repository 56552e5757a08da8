// SPDX-License-Identifier: MIT
// show: one call in full, a multi-line field as lines under each other.
#include "commands/show.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "data_file.h"
#include "format/bytes.h"
#include "format/fields.h"
#include "phone_data.h"

namespace CallsTool {

using namespace Bytes;
using PhoneData::AllFields;
using PhoneData::Field;
using PhoneData::RecordLength;

QByteArray showCall(const char *data, std::int64_t position, std::int64_t calls)
{
    const PhoneData::CallRecord record = PhoneData::decodeRecord(QByteArray::fromRawData(data, RecordLength));
    QByteArray out = "Call " + number(position) + " of " + number(calls) + '\n';
    for (Field field : AllFields) {
        QString text = PhoneData::FieldText(record, field);
        // A line break is CR LF; a lone CR or LF breaks the line too.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar(u'\r'), QChar(u'\n'));
        for (QChar &c : text) {
            const char16_t u = c.unicode();
            if (u != u'\n' && (u < 0x20 || (u >= 0x7f && u <= 0x9f)))
                c = u' ';
        }
        const QByteArray label = fieldName(field).toUtf8() + ':';
        const QList<QByteArray> lines = text.toUtf8().split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i == 0) {
                out.append(label);
                appendPadding(out, 10 - label.size());
            } else {
                appendPadding(out, 10);
            }
            out.append(lines[i]);
            endLine(out);
        }
    }
    return out;
}

int runShow(const CommandArguments &arguments)
{
    bool ok = false;
    const std::int64_t shown = arguments.positional.first().toLongLong(&ok);
    if (!ok || shown < 1)
        return usageError(
            QStringLiteral("\"%1\" is not the number of a call (1, 2, ...)").arg(arguments.positional.first()),
            arguments.name);
    const QString path = arguments.dataFile();
    CommandOutput output;
    const int opened = output.open(QString(), path);
    if (opened != ExitOk)
        return opened;
    Shape shape;
    QByteArray shownRecord;
    const ReadResult read = readCalls(
        path,
        [&](const char *record, std::int64_t position) {
            if (position == shown)
                shownRecord = QByteArray(record, PhoneData::RecordLength);
            return true;
        },
        shape);
    if (read.ok && shownRecord.isEmpty()) {
        printError(
            QStringLiteral("%1: no call %2; the file holds %3")
                .arg(path)
                .arg(shown)
                .arg(shape.calls == 1 ? QStringLiteral("1 call") : QStringLiteral("%1 calls").arg(shape.calls)));
        return ExitNotFound;
    }
    if (read.ok)
        output.out().put(showCall(shownRecord.constData(), shown, shape.calls));
    return output.finish(read);
}

} // namespace CallsTool
