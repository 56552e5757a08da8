#include "calls_text.h"

#include "code_page.h"
#include "data_file.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace CallsTool {

namespace {

using PhoneData::AllFields;
using PhoneData::Field;
using PhoneData::RecordLength;

// One entry per code-page byte, from the store's own decoding.
struct ByteTable
{
    std::array<char16_t, 256> unit{};              // the decoded code unit
    std::array<char16_t, 256> folded{};            // its simple case folding
    std::array<char, std::size_t(256) * 3> utf8{}; // its UTF-8, up to three bytes
    std::array<unsigned char, 256> utf8Size{};
    std::array<bool, 256> control{}; // C0, DEL or C1: never sent raw to a terminal

    ByteTable()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString text = CodePage::decode(&byte, 1);
            const QChar c = text.at(0);
            unit[b] = c.unicode();
            folded[b] = c.toCaseFolded().unicode();
            const QByteArray encoded = text.toUtf8();
            utf8Size[b] = static_cast<unsigned char>(std::min<qsizetype>(encoded.size(), 3));
            std::copy_n(encoded.constData(), utf8Size[b], utf8.begin() + std::ptrdiff_t(b) * 3);
            control[b] = c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
        }
    }
};

const ByteTable &table()
{
    static const ByteTable instance;
    return instance;
}

inline unsigned char byteAt(const char *data, qsizetype i)
{
    return static_cast<unsigned char>(data[i]);
}

// Writes into a byte array through a raw pointer: a 100,000-call export
// appends tens of millions of bytes, and QByteArray::append per byte costs
// more than the decoding. Callers reserve() the most a step can write first.
class Writer
{
public:
    explicit Writer(QByteArray &out) : m_out(out), m_p(out.data() + out.size()), m_end(m_p) {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { m_out.resize(m_p - m_out.data()); }

    void reserve(qsizetype bytes)
    {
        if (m_end - m_p >= bytes)
            return;
        const qsizetype used = m_p - m_out.data();
        m_out.resize(std::max(used + bytes, 2 * m_out.size()));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }
    void put(char c) { *m_p++ = c; }
    void put(const char *data, qsizetype size)
    {
        std::memcpy(m_p, data, static_cast<std::size_t>(size));
        m_p += size;
    }
    void put(const QByteArray &bytes) { put(bytes.constData(), bytes.size()); }
    void spaces(qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i)
            *m_p++ = ' ';
    }
    void byte(const ByteTable &t, unsigned char b)
    {
        if (b < 0x80) {
            *m_p++ = static_cast<char>(b);
        } else {
            const char *utf8 = t.utf8.data() + std::ptrdiff_t(b) * 3;
            for (unsigned char i = 0; i < t.utf8Size[b]; ++i)
                *m_p++ = utf8[i];
        }
    }
    // Drops the spaces that padding left at the end of a line.
    void endLine()
    {
        while (m_p > m_out.data() && m_p[-1] == ' ')
            --m_p;
        *m_p++ = '\n';
    }

private:
    QByteArray &m_out;
    char *m_p;
    char *m_end;
};

// The most a field of this many bytes can take in any output: six bytes per
// byte for a JSON escape, and room for the quotes and separators around it.
constexpr qsizetype worstCase(qsizetype bytes)
{
    return 6 * bytes + 16;
}

void appendUtf8(Writer &out, Span text)
{
    const ByteTable &t = table();
    for (qsizetype i = 0; i < text.size; ++i)
        out.byte(t, byteAt(text.data, i));
}

// For a terminal line: every control character, line breaks too, a space.
void appendOneLine(Writer &out, Span text)
{
    const ByteTable &t = table();
    for (qsizetype i = 0; i < text.size; ++i) {
        const unsigned char b = byteAt(text.data, i);
        if (t.control[b])
            out.put(' ');
        else
            out.byte(t, b);
    }
}

QByteArray oneLine(Span text)
{
    QByteArray bytes;
    {
        Writer out(bytes);
        out.reserve(worstCase(text.size));
        appendOneLine(out, text);
    }
    return bytes;
}

bool csvNeedsQuotes(Span text)
{
    for (qsizetype i = 0; i < text.size; ++i) {
        const char c = text.data[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

void appendCsvField(Writer &out, Span text)
{
    if (!csvNeedsQuotes(text)) {
        appendUtf8(out, text);
        return;
    }
    const ByteTable &t = table();
    out.put('"');
    for (qsizetype i = 0; i < text.size; ++i) {
        const unsigned char b = byteAt(text.data, i);
        if (b == '"')
            out.put('"');
        out.byte(t, b);
    }
    out.put('"');
}

void appendJsonString(Writer &out, Span text)
{
    static const char hex[] = "0123456789abcdef";
    const ByteTable &t = table();
    out.put('"');
    for (qsizetype i = 0; i < text.size; ++i) {
        const unsigned char b = byteAt(text.data, i);
        switch (b) {
        case '"': out.put("\\\"", 2); continue;
        case '\\': out.put("\\\\", 2); continue;
        case '\n': out.put("\\n", 2); continue;
        case '\r': out.put("\\r", 2); continue;
        case '\t': out.put("\\t", 2); continue;
        default: break;
        }
        if (b < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xf]};
            out.put(escape, sizeof escape);
        } else {
            out.byte(t, b);
        }
    }
    out.put('"');
}

QByteArray number(std::int64_t n)
{
    return QByteArray::number(static_cast<qlonglong>(n));
}

bool isMultiLine(Field field)
{
    return field == Field::Problem || field == Field::Response || field == Field::Action;
}

bool holdsControlBytes(const char *record)
{
    for (Field field : AllFields) {
        const char *data = record + PhoneData::fieldOffset(field);
        const int width = PhoneData::fieldWidth(field);
        for (int i = 0; i < width; ++i) {
            const unsigned char b = byteAt(data, i);
            if (b >= 0x20 && b != 0x7f)
                continue;
            if (isMultiLine(field) && b == '\r' && i + 1 < width && data[i + 1] == '\n') {
                ++i;
                continue;
            }
            return true;
        }
    }
    return false;
}

void appendPadding(QByteArray &out, qsizetype count)
{
    if (count > 0)
        out.append(count, ' ');
}

void endLine(QByteArray &out)
{
    while (!out.isEmpty() && out.back() == ' ')
        out.chop(1);
    out.append('\n');
}

// A small two-column table: text on the left, a count right-aligned.
QByteArray countTable(const QByteArray &heading, const QList<QPair<QByteArray, std::int64_t>> &rows)
{
    qsizetype left = heading.size();
    qsizetype right = 5; // "Calls"
    for (const auto &row : rows) {
        left = std::max(left, QString::fromUtf8(row.first).size());
        right = std::max(right, number(row.second).size());
    }
    QByteArray out = heading;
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

QString fieldName(Field field)
{
    switch (field) {
    case Field::Company: return QStringLiteral("Company");
    case Field::Caller: return QStringLiteral("Caller");
    case Field::CallTime: return QStringLiteral("CallTime");
    case Field::CallDate: return QStringLiteral("CallDate");
    case Field::Problem: return QStringLiteral("Problem");
    case Field::Response: return QStringLiteral("Response");
    case Field::Action: return QStringLiteral("Action");
    case Field::TakenBy: break;
    }
    return QStringLiteral("TakenBy");
}

std::optional<Field> fieldFromName(const QString &name)
{
    for (Field field : AllFields) {
        if (fieldName(field).compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return std::nullopt;
}

Span fieldSpan(const char *record, Field field)
{
    const char *begin = record + PhoneData::fieldOffset(field);
    const char *end = begin + PhoneData::fieldWidth(field);
    while (begin < end && *begin == ' ')
        ++begin;
    while (end > begin && end[-1] == ' ')
        --end;
    return {begin, end - begin};
}

QByteArray toUtf8(Span text)
{
    QByteArray bytes;
    {
        Writer out(bytes);
        out.reserve(worstCase(text.size));
        appendUtf8(out, text);
    }
    return bytes;
}

Matcher::Matcher(const QString &text)
{
    const ByteTable &t = table();
    m_needle.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const char16_t folded = c.toCaseFolded().unicode();
        m_needle.push_back(folded);
        if (std::find(t.folded.begin(), t.folded.end(), folded) == t.folded.end())
            m_impossible = true;
    }
}

bool Matcher::matches(Span haystack) const
{
    if (m_impossible)
        return false;
    const qsizetype n = static_cast<qsizetype>(m_needle.size());
    if (n == 0)
        return true;
    const auto &folded = table().folded;
    const char16_t first = m_needle[0];
    for (qsizetype i = 0; i + n <= haystack.size; ++i) {
        if (folded[byteAt(haystack.data, i)] != first)
            continue;
        qsizetype k = 1;
        while (k < n && folded[byteAt(haystack.data, i + k)] == m_needle[static_cast<std::size_t>(k)])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

std::vector<std::int64_t> allCalls(const CallsFile &file)
{
    std::vector<std::int64_t> positions(static_cast<std::size_t>(file.calls));
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<std::int64_t>(i) + 1;
    return positions;
}

std::vector<std::int64_t> searchCalls(const CallsFile &file, const QString &text, std::optional<Field> field)
{
    const Matcher matcher(text);
    std::vector<std::int64_t> found;
    for (std::int64_t position = 1; position <= file.calls; ++position) {
        const char *record = file.record(position);
        bool hit = false;
        if (field)
            hit = matcher.matches(fieldSpan(record, *field));
        for (std::size_t i = 0; !field && !hit && i < AllFields.size(); ++i)
            hit = matcher.matches(fieldSpan(record, AllFields[i]));
        if (hit)
            found.push_back(position);
    }
    return found;
}

QByteArray listCalls(const CallsFile &file, const std::vector<std::int64_t> &positions, ListFormat format)
{
    static constexpr std::array<Field, 5> Columns{Field::CallDate, Field::CallTime, Field::Company, Field::Caller,
                                                  Field::TakenBy};
    constexpr qsizetype LineBound = 20 + qsizetype(5) * worstCase(20) + qsizetype(2) * 250;
    QByteArray bytes;
    if (format == ListFormat::Tsv) {
        {
            Writer out(bytes);
            for (std::int64_t position : positions) {
                out.reserve(LineBound);
                out.put(number(position));
                for (Field field : Columns) {
                    out.put('\t');
                    appendOneLine(out, fieldSpan(file.record(position), field));
                }
                out.put('\n');
            }
        }
        return bytes;
    }
    if (positions.empty())
        return bytes;

    // One code-page byte is one character, so widths are byte counts.
    static const std::array<QByteArray, 6> Headings{"#", "Date", "Time", "Company", "Caller", "Taken by"};
    std::array<qsizetype, 6> width{};
    for (std::size_t i = 0; i < Headings.size(); ++i)
        width[i] = Headings[i].size();
    width[0] = std::max(width[0], number(positions.back()).size());
    for (std::int64_t position : positions) {
        for (std::size_t i = 0; i < Columns.size(); ++i)
            width[i + 1] = std::max(width[i + 1], fieldSpan(file.record(position), Columns[i]).size);
    }
    {
        Writer out(bytes);
        out.reserve(LineBound);
        out.spaces(width[0] - Headings[0].size());
        out.put(Headings[0]);
        for (std::size_t i = 1; i < Headings.size(); ++i) {
            out.put("  ", 2);
            out.put(Headings[i]);
            out.spaces(width[i] - Headings[i].size());
        }
        out.endLine();
        for (std::int64_t position : positions) {
            out.reserve(LineBound);
            const QByteArray n = number(position);
            out.spaces(width[0] - n.size());
            out.put(n);
            for (std::size_t i = 0; i < Columns.size(); ++i) {
                const Span span = fieldSpan(file.record(position), Columns[i]);
                out.put("  ", 2);
                appendOneLine(out, span);
                out.spaces(width[i + 1] - span.size);
            }
            out.endLine();
        }
    }
    return bytes;
}

QByteArray showCall(const CallsFile &file, std::int64_t position)
{
    const PhoneData::CallRecord record =
        PhoneData::decodeRecord(QByteArray::fromRawData(file.record(position), RecordLength));
    QByteArray out = "Call " + number(position) + " of " + number(file.calls) + '\n';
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

QByteArray exportCsv(const CallsFile &file, bool byteOrderMark)
{
    constexpr qsizetype RecordBound = worstCase(RecordLength) + qsizetype(8) * 16;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(file.calls) * 400 + 256);
    {
        Writer out(bytes);
        out.reserve(256);
        if (byteOrderMark)
            out.put("\xEF\xBB\xBF", 3);
        for (Field field : AllFields) {
            if (field != Field::Company)
                out.put(',');
            out.put(fieldName(field).toLatin1());
        }
        out.put("\r\n", 2);
        for (std::int64_t position = 1; position <= file.calls; ++position) {
            out.reserve(RecordBound);
            const char *record = file.record(position);
            for (Field field : AllFields) {
                if (field != Field::Company)
                    out.put(',');
                appendCsvField(out, fieldSpan(record, field));
            }
            out.put("\r\n", 2);
        }
    }
    return bytes;
}

QByteArray exportJson(const CallsFile &file)
{
    if (file.calls == 0)
        return "[]\n";
    std::array<QByteArray, 8> keys;
    for (std::size_t i = 0; i < AllFields.size(); ++i)
        keys[i] = ",\"" + fieldName(AllFields[i]).toLatin1() + "\":";
    constexpr qsizetype RecordBound = worstCase(RecordLength) + qsizetype(8) * 32 + 64;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(file.calls) * 500 + 16);
    {
        Writer out(bytes);
        out.reserve(8);
        out.put("[\n", 2);
        for (std::int64_t position = 1; position <= file.calls; ++position) {
            out.reserve(RecordBound);
            const char *record = file.record(position);
            out.put("{\"position\":", 12);
            out.put(number(position));
            for (std::size_t i = 0; i < AllFields.size(); ++i) {
                out.put(keys[i]);
                appendJsonString(out, fieldSpan(record, AllFields[i]));
            }
            out.put(position < file.calls ? "},\n" : "}\n", position < file.calls ? 3 : 2);
        }
        out.reserve(8);
        out.put("]\n", 2);
    }
    return bytes;
}

QByteArray summary(const CallsFile &file)
{
    QList<QPair<QByteArray, std::int64_t>> takers;
    QList<QPair<QByteArray, std::int64_t>> dates;
    QHash<QByteArray, qsizetype> takerIndex;
    QHash<QByteArray, qsizetype> dateIndex;
    auto count = [](QList<QPair<QByteArray, std::int64_t>> &rows, QHash<QByteArray, qsizetype> &index,
                    QByteArray key) {
        if (key.isEmpty())
            key = "(blank)";
        const auto it = index.constFind(key);
        if (it != index.constEnd()) {
            ++rows[*it].second;
            return;
        }
        index.insert(key, rows.size());
        rows.append({key, 1});
    };
    for (std::int64_t position = 1; position <= file.calls; ++position) {
        const char *record = file.record(position);
        count(takers, takerIndex, oneLine(fieldSpan(record, Field::TakenBy)).trimmed());
        count(dates, dateIndex, oneLine(fieldSpan(record, Field::CallDate)).trimmed());
    }
    std::stable_sort(takers.begin(), takers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });

    QByteArray out = "Calls: " + number(file.calls) + '\n';
    if (file.calls == 0)
        return out;
    out.append('\n');
    out.append(countTable("Taken by", takers));
    out.append('\n');
    out.append(countTable("Date", dates));
    return out;
}

CheckReport check(const CallsFile &file)
{
    std::vector<std::int64_t> withControls;
    for (std::int64_t position = 1; position <= file.calls; ++position) {
        if (holdsControlBytes(file.record(position)))
            withControls.push_back(position);
    }

    CheckReport report;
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
    out.append("calls holding NUL or control bytes: ");
    if (withControls.empty()) {
        out.append("none\n");
    } else {
        out.append(number(static_cast<std::int64_t>(withControls.size())) + " (");
        const std::size_t shown = std::min<std::size_t>(withControls.size(), 10);
        for (std::size_t i = 0; i < shown; ++i)
            out.append((i ? ", " : "") + number(withControls[i]));
        out.append(shown < withControls.size() ? ", ...)\n" : ")\n");
    }
    report.wellFormed = (file.records == 0 || file.lastRecordBlank) && file.partialBytes == 0 && withControls.empty();
    out.append(report.wellFormed ? "verdict: well-formed\n" : "verdict: damaged\n");
    return report;
}

} // namespace CallsTool
