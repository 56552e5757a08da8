// SPDX-License-Identifier: MIT
// The lines of list and search: the aligned table, its column widths and the
// spool that keeps its rows, and the tab-separated form.
#include "format/table.h"

#include "format/bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <unistd.h>

namespace CallsTool {

using namespace Bytes;
using PhoneData::Field;

namespace {

constexpr std::array<Field, 5> Columns{Field::CallDate, Field::CallTime, Field::Company, Field::Caller,
                                       Field::TakenBy};
constexpr std::size_t LineBound = 20 + std::size_t(5) * worstCase(20);

// One code-page byte is one character, so widths are byte counts.
const std::array<QByteArray, 6> Headings{"#", "Date", "Time", "Company", "Caller", "Taken by"};

// A column's text, and whether a line shows its bytes as they are: none of
// 0x80 and above, no control character.
inline bool cellOf(const char *record, Field field, Span &span)
{
    span = fieldSpan(record, field);
    return plainPrefix(span.data, span.size, NonAscii | Control) == span.size;
}

// Copies n bytes, at most 32, with a few fixed-size moves that may overlap:
// the cells are too short for a call of memcpy to pay.
[[gnu::always_inline]] inline void copySmall(char *to, const char *from, std::size_t n)
{
    if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The five columns of a record; true when a line shows all their bytes as
// they are.
bool cellsOf(const char *record, std::array<Span, 5> &spans)
{
    bool plain = true;
    for (std::size_t i = 0; i < Columns.size(); ++i)
        plain &= cellOf(record, Columns[i], spans[i]);
    return plain;
}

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

// Where each column of the table starts, once the widths are known.
struct TableLayout
{
    std::size_t positionWidth = 0;
    std::array<std::size_t, 5> start{};
    std::size_t length = 0;

    explicit TableLayout(const ListWidths &width) : positionWidth(width[0])
    {
        std::size_t at = positionWidth;
        for (std::size_t i = 0; i < Columns.size(); ++i) {
            start[i] = at + 2;
            at = start[i] + width[i + 1];
        }
        length = at;
    }
};

// The position's digits, counted on from the row before where the rows
// follow one another, as a whole table does: no division per row.
class Counter
{
public:
    void set(std::int64_t position)
    {
        if (position == m_value + 1 && m_size > 0)
            increment();
        else
            m_size = digits(position, m_text.data());
        m_value = position;
    }
    const char *text() const { return m_text.data(); }
    std::size_t size() const { return m_size; }

private:
    void increment()
    {
        std::size_t i = m_size;
        while (i > 0 && m_text[i - 1] == '9')
            m_text[--i] = '0';
        if (i > 0) {
            ++m_text[i - 1];
            return;
        }
        std::memmove(m_text.data() + 1, m_text.data(), m_size);
        m_text[0] = '1';
        ++m_size;
    }

    std::int64_t m_value = 0;
    std::array<char, 20> m_text{};
    std::size_t m_size = 0;
};

// A row whose cells a line shows as they are: laid out in place, spaces
// first and the cells over them; the line ends after its last cell's text,
// as writeTableRow's endLine() leaves it.
void writePlainRow(Writer &out, const Counter &position, const std::array<Span, 5> &spans, const TableLayout &layout)
{
    out.reserve(LineBound);
    char *line = out.cursor();
    std::memset(line, ' ', layout.length);
    std::memcpy(line + layout.positionWidth - position.size(), position.text(), position.size());
    std::size_t end = layout.positionWidth;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].size == 0)
            continue;
        copySmall(line + layout.start[i], spans[i].data, spans[i].size);
        end = layout.start[i] + spans[i].size;
    }
    line[end] = '\n';
    out.advance(end + 1);
}

std::int64_t powerOfTen(std::size_t digits)
{
    std::int64_t power = 1;
    for (std::size_t i = 0; i < digits; ++i) {
        if (power > std::numeric_limits<std::int64_t>::max() / 10)
            return std::numeric_limits<std::int64_t>::max();
        power *= 10;
    }
    return power;
}

} // namespace

ListWidths::ListWidths()
{
    for (std::size_t i = 0; i < Headings.size(); ++i)
        m_width[i] = static_cast<std::size_t>(Headings[i].size());
    m_positionsBelow = powerOfTen(m_width[0]);
}

void ListWidths::add(const char *record, std::int64_t position)
{
    std::array<Span, 5> columns;
    cellsOf(record, columns);
    add(columns, position);
}

void ListWidths::add(const std::array<Span, 5> &columns, std::int64_t position)
{
    // The position's digits are counted only when it has more than before.
    if (position >= m_positionsBelow) {
        char n[20];
        m_width[0] = std::max(m_width[0], digits(position, n));
        m_positionsBelow = powerOfTen(m_width[0]);
    }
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

ListSpool::ListSpool() : m_fd(openTemporaryFile()), m_rows(m_fd) {}

ListSpool::~ListSpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// A row of the spool: the position (8 bytes), whether every cell is plain
// (1), the five cells' sizes (1 each) and their bytes.
namespace {
constexpr std::size_t RowHead = 8 + 1 + 5;
} // namespace

void ListSpool::add(const char *record, std::int64_t position, ListWidths &widths)
{
    std::array<Span, 5> columns;
    const bool plain = cellsOf(record, columns);
    widths.add(columns, position);
    m_rows.reserve(RowHead + Columns.size() * 20);
    char *row = m_rows.cursor();
    std::memcpy(row, &position, 8);
    row[8] = static_cast<char>(plain);
    char *text = row + RowHead;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        row[9 + i] = static_cast<char>(columns[i].size);
        copySmall(text, columns[i].data, columns[i].size);
        text += columns[i].size;
    }
    m_rows.advance(static_cast<std::size_t>(text - row));
}

bool ListSpool::rewind()
{
    return ok() && m_rows.flush() && ::lseek(m_fd, 0, SEEK_SET) == 0;
}

bool ListSpool::writeRows(Writer &out, const ListWidths &widths)
{
    const TableLayout layout(widths);
    Counter counter;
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
        while (end - p >= static_cast<std::ptrdiff_t>(RowHead)) {
            std::array<Span, 5> spans;
            const char *q = p + RowHead;
            for (std::size_t i = 0; i < spans.size(); ++i) {
                spans[i] = {q, static_cast<unsigned char>(p[9 + i])};
                q += spans[i].size;
            }
            if (q > end)
                break;
            std::int64_t position = 0;
            std::memcpy(&position, p, 8);
            if (p[8] != 0) {
                counter.set(position);
                writePlainRow(out, counter, spans, layout);
            } else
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
    std::array<Span, 5> spans;
    if (format == ListFormat::Tsv) {
        out.put(n, size);
        for (std::size_t i = 0; i < Columns.size(); ++i) {
            out.put('\t');
            if (cellOf(record, Columns[i], spans[i]))
                out.put(spans[i].data, spans[i].size);
            else
                appendOneLine(out, spans[i]);
        }
        out.put('\n');
        return;
    }
    cellsOf(record, spans);
    writeTableRow(out, position, spans, *width);
}

} // namespace CallsTool
