#include "calls_text.h"

#include "code_page.h"
#include "data_file.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Looked up for every byte of every field: made once at start-up, so the hot
// loops read it without the guard of a function's static.
const ByteTable &Table = table();

struct Place
{
    int offset;
    int width;
};
const std::array<Place, 8> Layout = [] {
    std::array<Place, 8> places{};
    for (std::size_t i = 0; i < AllFields.size(); ++i)
        places[i] = {PhoneData::fieldOffset(AllFields[i]), PhoneData::fieldWidth(AllFields[i])};
    return places;
}();

// A position as decimal digits into out, which holds 20; gives their count.
std::size_t digits(std::int64_t n, char *out)
{
    char reversed[20];
    std::size_t count = 0;
    auto value = static_cast<std::uint64_t>(n < 0 ? 0 : n);
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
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

// How many bytes from the start need nothing of `special`: sixteen at a time
// where the classes are ones SSE2 can tell (bytes of 0x80 and above are
// negative as signed bytes), one by one at the end.
std::size_t plainPrefix(const char *data, std::size_t size, unsigned char special)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        __m128i hit = _mm_cmplt_epi8(v, zero); // NonAscii, in every use below
        if (special & Control)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
        if (special & (CsvDouble | JsonEscape))
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, quote));
        if (special & JsonEscape)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, backslash)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < size && (Table.classes[static_cast<unsigned char>(data[i])] & special) == 0)
        ++i;
    return i;
}

// Copies the runs of bytes that need nothing of `special` in one go, and
// hands each other byte to `other`. special always holds NonAscii.
template <typename Other>
inline void translate(Writer &out, Span text, unsigned char special, Other other)
{
    std::size_t i = 0;
    while (i < text.size) {
        const std::size_t run = plainPrefix(text.data + i, text.size - i, special);
        out.put(text.data + i, run);
        i += run;
        if (i == text.size)
            break;
        other(byteAt(text.data, i));
        ++i;
    }
}

void appendOneLine(Writer &out, Span text)
{
    const ByteTable &t = Table;
    translate(out, text, NonAscii | Control, [&](unsigned char b) {
        if (t.classes[b] & Control)
            out.put(' ');
        else
            putByte(out, t, b);
    });
}

bool csvNeedsQuotes(Span text)
{
    const ByteTable &t = Table;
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
    const ByteTable &t = Table;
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
    // Most of a field is padding: eight bytes are compared with spaces at a
    // time, and in the first word that differs the byte that does is found
    // from its bits (byte 0 of a word is its lowest on this byte order).
    constexpr std::uint64_t Spaces = 0x2020202020202020ULL;
    const Place place = Layout[static_cast<std::size_t>(field)];
    const char *begin = record + place.offset;
    const char *end = begin + place.width;
    std::uint64_t word = 0;
    for (;;) {
        if (end - begin < 8) {
            while (end > begin && end[-1] == ' ')
                --end;
            break;
        }
        std::memcpy(&word, end - 8, 8);
        word ^= Spaces;
        if (word != 0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            end -= __builtin_clzll(word) / 8;
#else
            while (end[-1] == ' ')
                --end;
#endif
            break;
        }
        end -= 8;
    }
    for (;;) {
        if (end - begin < 8) {
            while (begin < end && *begin == ' ')
                ++begin;
            break;
        }
        std::memcpy(&word, begin, 8);
        word ^= Spaces;
        if (word != 0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            begin += __builtin_ctzll(word) / 8;
#else
            while (*begin == ' ')
                ++begin;
#endif
            break;
        }
        begin += 8;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

void appendUtf8(Writer &out, Span text)
{
    const ByteTable &t = Table;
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
    m_needle.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const char16_t folded = c.toCaseFolded().unicode();
        m_needle.push_back(folded);
        if (std::find(Table.folded.begin(), Table.folded.end(), folded) == Table.folded.end())
            m_impossible = true;
    }
    for (int b = 0; b < 256; ++b) {
        if (!m_needle.empty() && Table.folded[static_cast<std::size_t>(b)] == m_needle[0])
            m_first.push_back(static_cast<char>(b));
        if (m_needle.size() > 1 && Table.folded[static_cast<std::size_t>(b)] == m_needle.back())
            m_last.push_back(static_cast<char>(b));
    }
}

bool Matcher::matchesAt(Span haystack, std::size_t i) const
{
    const std::size_t n = m_needle.size();
    if (i + n > haystack.size)
        return false;
    for (std::size_t k = 1; k < n; ++k) {
        if (Table.folded[byteAt(haystack.data, i + k)] != m_needle[k])
            return false;
    }
    return true;
}

bool Matcher::matches(Span haystack) const
{
    if (m_impossible)
        return false;
    const std::size_t n = m_needle.size();
    if (n == 0)
        return true;
    std::size_t i = 0;
#ifdef __SSE2__
    // Where the first and the last character both can be, sixteen places at
    // a time (a letter has at most its two cases among the code page's
    // bytes); only those places are compared whole.
    if (n >= 2 && m_first.size() <= 2 && m_last.size() <= 2) {
        const __m128i a = _mm_set1_epi8(m_first[0]);
        const __m128i b = _mm_set1_epi8(m_first.back());
        const __m128i c = _mm_set1_epi8(m_last[0]);
        const __m128i d = _mm_set1_epi8(m_last.back());
        if (n - 1 + 16 <= haystack.size) {
            const std::size_t lastBlock = haystack.size - (n - 1) - 16;
            for (;; i += 16) {
                // The last block overlaps the one before: no place is left
                // for a loop of single bytes.
                i = std::min(i, lastBlock);
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack.data + i));
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack.data + i + n - 1));
                const __m128i firsts = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
                const __m128i lasts = _mm_or_si128(_mm_cmpeq_epi8(w, c), _mm_cmpeq_epi8(w, d));
                auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, lasts)));
                while (mask != 0) {
                    if (matchesAt(haystack, i + static_cast<std::size_t>(__builtin_ctz(mask))))
                        return true;
                    mask &= mask - 1;
                }
                if (i == lastBlock)
                    return false;
            }
        }
    }
#endif
    const auto &folded = Table.folded;
    const char16_t first = m_needle[0];
    for (; i + n <= haystack.size; ++i) {
        if (folded[byteAt(haystack.data, i)] == first && matchesAt(haystack, i))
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
    std::array<Span, 5> columns;
    for (std::size_t i = 0; i < Columns.size(); ++i)
        columns[i] = fieldSpan(record, Columns[i]);
    add(columns, position);
}

void ListWidths::add(const std::array<Span, 5> &columns, std::int64_t position)
{
    char n[20];
    m_width[0] = std::max(m_width[0], digits(position, n));
    for (std::size_t i = 0; i < Columns.size(); ++i)
        m_width[i + 1] = std::max(m_width[i + 1], columns[i].size);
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

namespace {

void writeTableRow(Writer &out, std::int64_t position, const std::array<Span, 5> &spans, const ListWidths &width)
{
    out.reserve(LineBound);
    char n[20];
    const std::size_t size = digits(position, n);
    out.spaces(static_cast<std::ptrdiff_t>(width[0] - size));
    out.put(n, size);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        out.put("  ", 2);
        appendOneLine(out, spans[i]);
        out.spaces(static_cast<std::ptrdiff_t>(width[i + 1] - spans[i].size));
    }
    out.endLine();
}

int openSpoolFile()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    QByteArray name = folder + "/dialvane-calls.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

} // namespace

ListSpool::ListSpool() : m_fd(openSpoolFile()), m_rows(m_fd) {}

ListSpool::~ListSpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ListSpool::add(const char *record, std::int64_t position, ListWidths &widths)
{
    std::array<Span, 5> columns;
    for (std::size_t i = 0; i < Columns.size(); ++i)
        columns[i] = fieldSpan(record, Columns[i]);
    widths.add(columns, position);
    m_rows.reserve(8 + Columns.size() * 21);
    m_rows.put(reinterpret_cast<const char *>(&position), 8);
    for (const Span &span : columns) {
        m_rows.put(static_cast<char>(span.size));
        m_rows.put(span.data, span.size);
    }
}

bool ListSpool::writeRows(Writer &out, const ListWidths &widths)
{
    if (!m_rows.flush() || ::lseek(m_fd, 0, SEEK_SET) != 0)
        return false;
    constexpr std::size_t Chunk = std::size_t(1) << 20;
    std::unique_ptr<char[]> buffer(new char[Chunk]);
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.get() + held, Chunk - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        held += static_cast<std::size_t>(got);
        // Every whole row in the buffer; a row cut by the chunk waits for the next.
        const char *p = buffer.get();
        const char *end = p + held;
        for (;;) {
            const char *q = p + 8;
            std::array<Span, 5> spans;
            bool whole = end - p >= 8;
            for (std::size_t i = 0; whole && i < spans.size(); ++i) {
                if (q >= end) {
                    whole = false;
                    break;
                }
                spans[i].size = static_cast<unsigned char>(*q++);
                spans[i].data = q;
                q += spans[i].size;
                whole = q <= end;
            }
            if (!whole)
                break;
            std::int64_t position = 0;
            std::memcpy(&position, p, 8);
            writeTableRow(out, position, spans, widths);
            if (out.failed())
                return true;
            p = q;
        }
        held = static_cast<std::size_t>(end - p);
        std::memmove(buffer.get(), p, held);
        if (got == 0)
            return held == 0;
    }
}

void writeListRow(Writer &out, const char *record, std::int64_t position, ListFormat format, const ListWidths *width)
{
    out.reserve(LineBound);
    char n[20];
    const std::size_t size = digits(position, n);
    if (format == ListFormat::Tsv) {
        out.put(n, size);
        for (Field field : Columns) {
            out.put('\t');
            appendOneLine(out, fieldSpan(record, field));
        }
        out.put('\n');
        return;
    }
    std::array<Span, 5> spans;
    for (std::size_t i = 0; i < Columns.size(); ++i)
        spans[i] = fieldSpan(record, Columns[i]);
    writeTableRow(out, position, spans, *width);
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
    char n[20];
    out.put(n, digits(position, n));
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

// Counted by the field's raw bytes, without building a string per call; the
// rows that show alike (a tab and a space) are merged only for the text.
void Summary::Counts::count(Span field)
{
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        ++rows[*it].second;
        return;
    }
    const QByteArray copy(field.data, static_cast<qsizetype>(field.size));
    index.insert(copy, rows.size());
    rows.append({copy, 1});
}

QList<QPair<QByteArray, std::int64_t>> Summary::Counts::shown() const
{
    QList<QPair<QByteArray, std::int64_t>> merged;
    QHash<QByteArray, qsizetype> at;
    for (const auto &row : rows) {
        QByteArray label = oneLine({row.first.constData(), static_cast<std::size_t>(row.first.size())}).trimmed();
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

QByteArray Summary::text(std::int64_t calls) const
{
    QByteArray out = "Calls: " + number(calls) + '\n';
    if (calls == 0)
        return out;
    QList<QPair<QByteArray, std::int64_t>> takers = m_takers.shown();
    std::stable_sort(takers.begin(), takers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    out.append('\n');
    out.append(countTable("Taken by", takers));
    out.append('\n');
    out.append(countTable("Date", m_dates.shown()));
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
    bool nul = false;
    bool control = false;
    auto look = [&](std::size_t i) {
        const unsigned char b = byteAt(record, i);
        if (b == '\0')
            nul = true;
        else if ((Table.classes[b] & Control) && b != '\t' && b != '\r' && b != '\n')
            control = true;
    };
    std::size_t at = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: only the bytes below 0x20, DEL and those of
    // 0x80 and above (negative as signed bytes) are looked at one by one.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    for (; at + 16 <= std::size_t(RecordLength); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(record + at));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del))));
        while (mask != 0) {
            look(at + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; at < std::size_t(RecordLength); ++at)
        look(at);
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
