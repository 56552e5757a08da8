// SPDX-License-Identifier: MIT
// What show, export, summary and check print: one call in full, the CSV and
// JSON writers, the counts per call-taker and date, and the file's shape.
#include "calls_text.h"

#include "calls_bytes.h"
#include "calls_scan.h"
#include "data_file.h"

#include <algorithm>

namespace CallsTool {

using namespace Bytes;
using PhoneData::AllFields;
using PhoneData::Field;
using PhoneData::RecordLength;

namespace {

bool csvNeedsQuotes(Span text)
{
    // Shared by both loops: the byte loop takes up where the vectors stop, at most 15 bytes from
    // the end, or does all the work without SSE2.
    std::size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time for the four bytes of CsvQuote: a cell of
    // text mostly holds none of them, and a loop of single bytes ran at
    // half the speed or less depending on where the code happened to lie.
    for (; i + 16 <= text.size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        if (_mm_movemask_epi8(hit) != 0)
            return true;
    }
#endif
    const ByteTable &t = Table;
    for (; i < text.size; ++i) {
        // Both loops must look for the same bytes: one added to CsvQuote needs a compare above as
        // well, or it would be missed in cells of 16 bytes and more.
        if (t.classes[byteAt(text.data, i)] & CsvQuote)
            return true;
    }
    return false;
}

// What most spreadsheets read as the start of a formula (OWASP's list).
bool looksLikeFormula(Span text)
{
    if (text.size == 0)
        return false;
    const char c = text.data[0];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Text that needs nothing goes out as it is. Otherwise it is quoted: -5 becomes "'-5", or stays -5
// when raw, and a"b becomes "a""b". The caller reserves the room.
void appendCsvField(Writer &out, Span text, bool raw)
{
    const ByteTable &t = Table;
    const bool formula = !raw && looksLikeFormula(text);
    if (!formula && !csvNeedsQuotes(text)) {
        appendUtf8(out, text);
        return;
    }
    out.put('"');
    if (formula)
        out.put('\'');
    // A quote goes out twice, once here and once through putByte; other bytes that land here are
    // only converted to UTF-8.
    translate(out, text, NonAscii | CsvDouble, [&](unsigned char b) {
        if (b == '"')
            out.put('"');
        putByte(out, t, b);
    });
    out.put('"');
}

void appendJsonString(Writer &out, Span text)
{
    static const char hex[] = "0123456789abcdef";
    const ByteTable &t = Table;
    out.put('"');
    translate(out, text, NonAscii | JsonEscape, [&](unsigned char b) {
        switch (b) {
        case '"': out.put("\\\"", 2); return;
        case '\\': out.put("\\\\", 2); return;
        case '\n': out.put("\\n", 2); return;
        case '\r': out.put("\\r", 2); return;
        case '\t': out.put("\\t", 2); return;
        default: break;
        }
        if (b < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xf]};
            out.put(escape, sizeof escape);
        } else {
            putByte(out, t, b);
        }
    });
    out.put('"');
}

// A count of zero or less adds nothing, so callers can pass a difference of widths without
// checking it.
void appendPadding(QByteArray &out, qsizetype count)
{
    if (count > 0)
        out.append(count, ' ');
}

// Stops at the line feed of the line before, so only the current line loses its trailing spaces. A
// field line with no text ends right after its label.
void endLine(QByteArray &out)
{
    while (!out.isEmpty() && out.back() == ' ')
        out.chop(1);
    out.append('\n');
}

// A small two-column table: text on the left, a count right-aligned.
QByteArray countTable(const QByteArray &heading, const QList<QPair<QByteArray, std::int64_t>> &rows)
{
    // Widths are counted in UTF-16 units, not in bytes, so an accented letter of two UTF-8 bytes
    // takes one column. The heading is measured in bytes and so has to be ASCII.
    qsizetype left = heading.size();
    qsizetype right = 5; // "Calls"
    for (const auto &row : rows) {
        left = std::max(left, QString::fromUtf8(row.first).size());
        right = std::max(right, number(row.second).size());
    }
    QByteArray out = heading;
    // With left 12 and right 5, "Taken by" gets 12 - 8 + 2 + 5 - 5 = 6 spaces and the line ends at
    // column 19. A row "Ann" with 42 gets 12 - 3 + 2 + 5 - 2 = 14 and ends there too.
    appendPadding(out, left - heading.size() + 2 + right - 5);
    out.append("Calls\n");
    for (const auto &row : rows) {
        const QByteArray count = number(row.second);
        out.append(row.first);
        appendPadding(out, left - QString::fromUtf8(row.first).size() + 2 + right - count.size());
        out.append(count);
        out.append('\n');
    }
    return out;
}

} // namespace

// data must point to a whole record of RecordLength bytes; fromRawData wraps them without a copy.
QByteArray showCall(const char *data, std::int64_t position, std::int64_t calls)
{
    const PhoneData::CallRecord record = PhoneData::decodeRecord(QByteArray::fromRawData(data, RecordLength));
    QByteArray out = "Call " + number(position) + " of " + number(calls) + '\n';
    for (Field field : AllFields) {
        QString text = PhoneData::FieldText(record, field);
        // A line break is CR LF; a lone CR or LF breaks the line too.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Has to follow the CR LF replacement: done first, it would turn one CR LF into two line
        // feeds and show an empty line between.
        text.replace(QChar(u'\r'), QChar(u'\n'));
        for (QChar &c : text) {
            const char16_t u = c.unicode();
            // A control character could act on the terminal, so it becomes a space; the line feed
            // is spared for the split below.
            if (u != u'\n' && (u < 0x20 || (u >= 0x7f && u <= 0x9f)))
                c = u' ';
        }
        const QByteArray label = fieldName(field).toUtf8() + ':';
        // An empty field still splits into one empty line, so its label is printed. Splitting the
        // UTF-8 is sound because no byte of a multi-byte character equals a line feed.
        const QList<QByteArray> lines = text.toUtf8().split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i == 0) {
                out.append(label);
                // Text starts in column 10: "TakenBy:" has 8 characters and gets 2 spaces, and
                // continuation lines get the full 10.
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

void writeCsvHeader(Writer &out, bool byteOrderMark)
{
    out.reserve(256);
    if (byteOrderMark)
        out.put("\xEF\xBB\xBF", 3);
    for (Field field : AllFields) {
        // Company stands for the first field here and in writeCsvRow: were it not first in
        // AllFields, lines would begin with a comma and two names would run together.
        if (field != Field::Company)
            out.put(',');
        out.put(fieldName(field).toLatin1());
    }
    out.put("\r\n", 2);
}

void writeCsvRow(Writer &out, const char *record, bool raw)
{
    // The 16 bytes a field on top of the text's worst case cover a comma, two quotes and an
    // apostrophe for each of eight fields, 32 in all, and the closing CR LF.
    constexpr std::size_t RecordBound = worstCase(RecordLength) + std::size_t(8) * 16;
    out.reserve(RecordBound);
    for (Field field : AllFields) {
        if (field != Field::Company)
            out.put(',');
        appendCsvField(out, fieldSpan(record, field), raw);
    }
    out.put("\r\n", 2);
}

void writeJsonCall(Writer &out, const char *record, std::int64_t position, bool first)
{
    // Built on the first call and kept, so the names are not converted again for each record. The
    // keys carry their leading comma because "position" always comes before them.
    static const std::array<QByteArray, 8> keys = [] {
        std::array<QByteArray, 8> k;
        for (std::size_t i = 0; i < AllFields.size(); ++i)
            k[i] = ",\"" + fieldName(AllFields[i]).toLatin1() + "\":";
        return k;
    }();
    // 32 bytes a field are for the key and the string's quotes. The 64 cover the separator, the
    // position's key, up to 20 digits and the closing brace, 35 bytes together.
    constexpr std::size_t RecordBound = worstCase(RecordLength) + std::size_t(8) * 32 + 64;
    out.reserve(RecordBound);
    // The separator goes before each call but the first: the last call is
    // known only at the end of the file.
    out.put(first ? "[\n" : ",\n", 2);
    out.put("{\"position\":", 12);
    // Enough for any 64-bit value: 19 digits and a sign.
    char n[20];
    out.put(n, digits(position, n));
    for (std::size_t i = 0; i < AllFields.size(); ++i) {
        out.put(keys[i]);
        appendJsonString(out, fieldSpan(record, AllFields[i]));
    }
    out.put('}');
}

// Call once, after the last call. With no call written the opening bracket is missing too, so both
// come from here; otherwise this also ends the last object's line.
void writeJsonEnd(Writer &out, bool anyCall)
{
    out.reserve(8);
    if (anyCall)
        out.put("\n]\n", 3);
    else
        out.put("[]\n", 3);
}

// Counted by the field's raw bytes, without building a string per call; the
// rows that show alike (a tab and a space) are merged only for the text.
void Summary::Counts::count(Span field)
{
    // Only a view of the caller's bytes, good for the lookup but not for keeping: the hash and the
    // rows get the deep copy made below.
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        ++rows[*it].second;
        return;
    }
    const QByteArray copy(field.data, static_cast<qsizetype>(field.size));
    // rows.size() is the index the new row is about to get, so this has to come before the append.
    index.insert(copy, rows.size());
    rows.append({copy, 1});
}

// Labels are compared after control characters became spaces and the ends were trimmed: 2 calls
// under "Ann<TAB>B" and 3 under "Ann B" give one row of 5, at the place of the first seen.
QList<QPair<QByteArray, std::int64_t>> Summary::Counts::shown() const
{
    QList<QPair<QByteArray, std::int64_t>> merged;
    QHash<QByteArray, qsizetype> at;
    for (const auto &row : rows) {
        QByteArray label = oneLine({row.first.constData(), static_cast<std::size_t>(row.first.size())}).trimmed();
        // Blank fields keep a row of their own, so the counts still add up to the number of calls.
        if (label.isEmpty())
            label = "(blank)";
        const auto it = at.constFind(label);
        if (it != at.constEnd()) {
            merged[*it].second += row.second;
            continue;
        }
        at.insert(label, merged.size());
        merged.append({label, row.second});
    }
    return merged;
}

void Summary::add(const char *record)
{
    m_takers.count(fieldSpan(record, Field::TakenBy));
    m_dates.count(fieldSpan(record, Field::CallDate));
}

// calls is the caller's own count and is printed unchecked; it should equal the number of add()
// calls.
QByteArray Summary::text(std::int64_t calls) const
{
    QByteArray out = "Calls: " + number(calls) + '\n';
    if (calls == 0)
        return out;
    QList<QPair<QByteArray, std::int64_t>> takers = m_takers.shown();
    // Stable, so call-takers with equal counts stay in the order the file first names them.
    std::stable_sort(takers.begin(), takers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    out.append('\n');
    out.append(countTable("Taken by", takers));
    out.append('\n');
    out.append(countTable("Date", m_dates.shown()));
    return out;
}

// Positions beyond the tenth are counted but not kept, so memory stays fixed however damaged the
// file is.
void Check::Found::add(std::int64_t position)
{
    if (count < static_cast<std::int64_t>(first.size()))
        first[static_cast<std::size_t>(count)] = position;
    ++count;
}

// Three hits read "3 (4, 9, 17)"; twelve read "12 (", the first ten positions and ", ...)".
QByteArray Check::Found::text() const
{
    if (count == 0)
        return "none\n";
    QByteArray out = number(count) + " (";
    const std::size_t shown =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(first.size())));
    for (std::size_t i = 0; i < shown; ++i)
        out.append((i ? ", " : "") + number(first[i]));
    out.append(static_cast<std::int64_t>(shown) < count ? ", ...)\n" : ")\n");
    return out;
}

void Check::addRun(const char *records, std::size_t count, std::int64_t first)
{
    // The scan stops only at bytes that may matter, most often at none in a
    // whole run; each call is counted once however many it holds.
    const std::size_t size = count * std::size_t(RecordLength);
    // count is no valid index, so it means no call noted yet. The scan moves forward, so comparing
    // with the last index is enough to count a call once. NULs and controls need separate marks,
    // as one call may hold both in turn.
    std::size_t lastNul = count;
    std::size_t lastControl = count;
    for (std::size_t at = Scan::nextUnusual(records, 0, size); at < size;
         at = Scan::nextUnusual(records, at + 1, size)) {
        const unsigned char b = byteAt(records, at);
        // With records of 830 bytes, offset 1700 is in the record with index 2; if the run starts
        // at position 11, that is call 13.
        const std::size_t index = at / std::size_t(RecordLength);
        const auto position = first + static_cast<std::int64_t>(index);
        if (b == '\0') {
            if (index != lastNul)
                m_nul.add(position);
            // The scan also stops at printable bytes from 0x80 to 0x9F; the table's Control class
            // sorts them out, and they are passed over.
            lastNul = index;
        } else if (Table.classes[b] & Control) {
            if (index != lastControl)
                m_controls.add(position);
            lastControl = index;
        }
    }
}

// Call after the last addRun, since the NUL and control lines show what has been gathered so far.
Check::Report Check::report(const Shape &file) const
{
    Report report;
    QByteArray &out = report.text;
    out.append("file: " + file.path.toUtf8() + '\n');
    out.append("length: " + number(file.length) + " bytes\n");
    out.append("records: " + number(file.records) + '\n');
    out.append("calls: " + number(file.calls) + '\n');
    out.append("last record blank: ");
    out.append(file.records == 0 ? "no records\n" : file.lastRecordBlank ? "yes\n" : "no\n");
    out.append("partial last record: ");
    if (file.partialBytes == 0)
        out.append("no\n");
    else
        out.append(number(file.partialBytes) + " of " + number(RecordLength) + " bytes, read as padded with spaces\n");
    out.append("calls holding NUL bytes: " + m_nul.text());
    out.append("note: calls holding other control characters: " + m_controls.text());
    // Without the records == 0 case an empty file would depend on lastRecordBlank, though it has
    // no last record. m_controls is left out, so control characters alone never change the
    // verdict.
    report.wellFormed = (file.records == 0 || file.lastRecordBlank) && file.partialBytes == 0 && m_nul.count == 0;
    out.append(report.wellFormed ? "verdict: well-formed\n" : "verdict: damaged\n");
    return report;
}

} // namespace CallsTool
