#include "calls_text.h"

#include "code_page.h"
#include "data_file.h"

#include <algorithm>
#include <cstring>

namespace CallsTool {

namespace {

using PhoneData::AllFields;
using PhoneData::Field;
using PhoneData::RecordLength;

// What each byte needs in each output; 0 is "copied as it is".
enum ByteClass : unsigned char {
    NonAscii = 1,    // UTF-8 of more than one byte
    Control = 2,     // C0, DEL or C1: never sent raw to a terminal
    CsvQuote = 4,    // a comma, quote, CR or LF makes a CSV cell quoted
    CsvDouble = 8,   // the quote, doubled inside a quoted cell
    JsonEscape = 16, // a quote, backslash or C0 control
};

// One entry per code-page byte, from the store's own decoding.
struct ByteTable
{
    std::array<char16_t, 256> folded{};            // its simple case folding
    std::array<char, std::size_t(256) * 3> utf8{}; // its UTF-8, up to three bytes
    std::array<unsigned char, 256> utf8Size{};
    std::array<unsigned char, 256> classes{};

    ByteTable()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString text = CodePage::decode(&byte, 1);
            const QChar c = text.at(0);
            folded[b] = c.toCaseFolded().unicode();
            const QByteArray encoded = text.toUtf8();
            utf8Size[b] = static_cast<unsigned char>(std::min<qsizetype>(encoded.size(), 3));
            std::copy_n(encoded.constData(), utf8Size[b], utf8.begin() + std::ptrdiff_t(b) * 3);
            unsigned char k = 0;
            if (utf8Size[b] != 1 || encoded.at(0) != byte)
                k |= NonAscii;
            const char16_t u = c.unicode();
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
                k |= Control;
            if (b == ',' || b == '"' || b == '\r' || b == '\n')
                k |= CsvQuote;
            if (b == '"')
                k |= CsvDouble;
            if (b == '"' || b == '\\' || b < 0x20)
                k |= JsonEscape;
            classes[b] = k;
        }
    }
};

const ByteTable &table()
{
    static const ByteTable instance;
    return instance;
}

inline unsigned char byteAt(const char *data, std::size_t i)
{
    return static_cast<unsigned char>(data[i]);
}

// The most a field of this many bytes can take in any output: six bytes per
// byte for a JSON escape, and room for the quotes and separators around it.
constexpr std::size_t worstCase(std::size_t bytes)
{
    return 6 * bytes + 16;
}

inline void putByte(Writer &out, const ByteTable &t, unsigned char b)
{
    out.put(t.utf8.data() + std::ptrdiff_t(b) * 3, t.utf8Size[b]);
}

// Copies the runs of bytes that need nothing of `special` in one go, and
// hands each other byte to `other`.
template <typename Other>
inline void translate(Writer &out, Span text, unsigned char special, Other other)
{
    const ByteTable &t = table();
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size; ++i) {
        const unsigned char b = byteAt(text.data, i);
        if ((t.classes[b] & special) == 0)
            continue;
        out.put(text.data + run, i - run);
        other(b);
        run = i + 1;
    }
    out.put(text.data + run, text.size - run);
}

void appendOneLine(Writer &out, Span text)
{
    const ByteTable &t = table();
    translate(out, text, NonAscii | Control, [&](unsigned char b) {
        if (t.classes[b] & Control)
            out.put(' ');
        else
            putByte(out, t, b);
    });
}

bool csvNeedsQuotes(Span text)
{
    const ByteTable &t = table();
    for (std::size_t i = 0; i < text.size; ++i) {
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

void appendCsvField(Writer &out, Span text, bool raw)
{
    const ByteTable &t = table();
    const bool formula = !raw && looksLikeFormula(text);
    if (!formula && !csvNeedsQuotes(text)) {
        appendUtf8(out, text);
        return;
    }
    out.put('"');
    if (formula)
        out.put('\'');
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
    const ByteTable &t = table();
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

QByteArray number(std::int64_t n)
{
    return QByteArray::number(static_cast<qlonglong>(n));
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

constexpr std::array<Field, 5> Columns{Field::CallDate, Field::CallTime, Field::Company, Field::Caller,
                                       Field::TakenBy};
constexpr std::size_t LineBound = 20 + std::size_t(5) * worstCase(20);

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
    // Most of a field is padding: eight spaces are compared at a time.
    constexpr std::uint64_t Spaces = 0x2020202020202020ULL;
    const char *begin = record + PhoneData::fieldOffset(field);
    const char *end = begin + PhoneData::fieldWidth(field);
    std::uint64_t word = 0;
    while (end - begin >= 8 && (std::memcpy(&word, end - 8, 8), word == Spaces))
        end -= 8;
    while (end > begin && end[-1] == ' ')
        --end;
    while (end - begin >= 8 && (std::memcpy(&word, begin, 8), word == Spaces))
        begin += 8;
    while (begin < end && *begin == ' ')
        ++begin;
    return {begin, static_cast<std::size_t>(end - begin)};
}

void appendUtf8(Writer &out, Span text)
{
    const ByteTable &t = table();
    translate(out, text, NonAscii, [&](unsigned char b) { putByte(out, t, b); });
}

QByteArray toUtf8(Span text)
{
    Writer out;
    out.reserve(worstCase(text.size));
    appendUtf8(out, text);
    return out.bytes();
}

QByteArray oneLine(Span text)
{
    Writer out;
    out.reserve(worstCase(text.size));
    appendOneLine(out, text);
    return out.bytes();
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
    const std::size_t n = m_needle.size();
    if (n == 0)
        return true;
    const auto &folded = table().folded;
    const char16_t first = m_needle[0];
    for (std::size_t i = 0; i + n <= haystack.size; ++i) {
        if (folded[byteAt(haystack.data, i)] != first)
            continue;
        std::size_t k = 1;
        while (k < n && folded[byteAt(haystack.data, i + k)] == m_needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

bool Matcher::matchesCall(const char *record, std::optional<Field> field) const
{
    if (field)
        return matches(fieldSpan(record, *field));
    for (Field each : AllFields) {
        if (matches(fieldSpan(record, each)))
            return true;
    }
    return false;
}

// One code-page byte is one character, so widths are byte counts.
static const std::array<QByteArray, 6> Headings{"#", "Date", "Time", "Company", "Caller", "Taken by"};

ListWidths::ListWidths()
{
    for (std::size_t i = 0; i < Headings.size(); ++i)
        m_width[i] = static_cast<std::size_t>(Headings[i].size());
}

void ListWidths::add(const char *record, std::int64_t position)
{
    m_width[0] = std::max(m_width[0], static_cast<std::size_t>(number(position).size()));
    for (std::size_t i = 0; i < Columns.size(); ++i)
        m_width[i + 1] = std::max(m_width[i + 1], fieldSpan(record, Columns[i]).size);
}

void writeListHeader(Writer &out, const ListWidths &width)
{
    out.reserve(LineBound);
    out.spaces(static_cast<std::ptrdiff_t>(width[0]) - Headings[0].size());
    out.put(Headings[0]);
    for (std::size_t i = 1; i < Headings.size(); ++i) {
        out.put("  ", 2);
        out.put(Headings[i]);
        out.spaces(static_cast<std::ptrdiff_t>(width[i]) - Headings[i].size());
    }
    out.endLine();
}

void writeListRow(Writer &out, const char *record, std::int64_t position, ListFormat format, const ListWidths *width)
{
    out.reserve(LineBound);
    const QByteArray n = number(position);
    if (format == ListFormat::Tsv) {
        out.put(n);
        for (Field field : Columns) {
            out.put('\t');
            appendOneLine(out, fieldSpan(record, field));
        }
        out.put('\n');
        return;
    }
    out.spaces(static_cast<std::ptrdiff_t>((*width)[0]) - n.size());
    out.put(n);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const Span span = fieldSpan(record, Columns[i]);
        out.put("  ", 2);
        appendOneLine(out, span);
        out.spaces(static_cast<std::ptrdiff_t>((*width)[i + 1] - span.size));
    }
    out.endLine();
}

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

void writeCsvHeader(Writer &out, bool byteOrderMark)
{
    out.reserve(256);
    if (byteOrderMark)
        out.put("\xEF\xBB\xBF", 3);
    for (Field field : AllFields) {
        if (field != Field::Company)
            out.put(',');
        out.put(fieldName(field).toLatin1());
    }
    out.put("\r\n", 2);
}

void writeCsvRow(Writer &out, const char *record, bool raw)
{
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
    static const std::array<QByteArray, 8> keys = [] {
        std::array<QByteArray, 8> k;
        for (std::size_t i = 0; i < AllFields.size(); ++i)
            k[i] = ",\"" + fieldName(AllFields[i]).toLatin1() + "\":";
        return k;
    }();
    constexpr std::size_t RecordBound = worstCase(RecordLength) + std::size_t(8) * 32 + 64;
    out.reserve(RecordBound);
    // The separator goes before each call but the first: the last call is
    // known only at the end of the file.
    out.put(first ? "[\n" : ",\n", 2);
    out.put("{\"position\":", 12);
    out.put(number(position));
    for (std::size_t i = 0; i < AllFields.size(); ++i) {
        out.put(keys[i]);
        appendJsonString(out, fieldSpan(record, AllFields[i]));
    }
    out.put('}');
}

void writeJsonEnd(Writer &out, bool anyCall)
{
    out.reserve(8);
    if (anyCall)
        out.put("\n]\n", 3);
    else
        out.put("[]\n", 3);
}

void Summary::Counts::count(Span field)
{
    QByteArray key = oneLine(field).trimmed();
    if (key.isEmpty())
        key = "(blank)";
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        ++rows[*it].second;
        return;
    }
    index.insert(key, rows.size());
    rows.append({key, 1});
}

void Summary::add(const char *record)
{
    m_takers.count(fieldSpan(record, Field::TakenBy));
    m_dates.count(fieldSpan(record, Field::CallDate));
}

QByteArray Summary::text(std::int64_t calls) const
{
    QByteArray out = "Calls: " + number(calls) + '\n';
    if (calls == 0)
        return out;
    QList<QPair<QByteArray, std::int64_t>> takers = m_takers.rows;
    std::stable_sort(takers.begin(), takers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    out.append('\n');
    out.append(countTable("Taken by", takers));
    out.append('\n');
    out.append(countTable("Date", m_dates.rows));
    return out;
}

void Check::Found::add(std::int64_t position)
{
    if (count < static_cast<std::int64_t>(first.size()))
        first[static_cast<std::size_t>(count)] = position;
    ++count;
}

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

void Check::add(const char *record, std::int64_t position)
{
    // Eight bytes at a time: only a word holding a byte below 0x20, DEL or a
    // byte of 0x80 and above is looked at byte by byte.
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    const auto &classes = table().classes;
    bool nul = false;
    bool control = false;
    for (std::size_t at = 0; at < std::size_t(RecordLength); at += 8) {
        const std::size_t size = std::min<std::size_t>(8, RecordLength - at);
        if (size == 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, record + at, 8);
            const std::uint64_t del = w ^ (Ones * 0x7f);
            const bool below = ((w - Ones * 0x20) & ~w & Highs) != 0;
            if (!below && (w & Highs) == 0 && ((del - Ones) & ~del & Highs) == 0)
                continue;
        }
        for (std::size_t i = at; i < at + size; ++i) {
            const unsigned char b = byteAt(record, i);
            if (b == '\0')
                nul = true;
            else if ((classes[b] & Control) && b != '\t' && b != '\r' && b != '\n')
                control = true;
        }
    }
    if (nul)
        m_nul.add(position);
    if (control)
        m_controls.add(position);
}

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
    report.wellFormed = (file.records == 0 || file.lastRecordBlank) && file.partialBytes == 0 && m_nul.count == 0;
    out.append(report.wellFormed ? "verdict: well-formed\n" : "verdict: damaged\n");
    return report;
}

} // namespace CallsTool
