// SPDX-License-Identifier: MIT
// The lines of list and search: the aligned table, its cells, column widths
// and the rows kept until the widths are known, and the tab-separated form.
#include "format/table.h"

#include "data_file.h"
#include "format/bytes.h"
#include "phone_data.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace CallsTool {

using namespace Bytes;
using PhoneData::Field;

namespace {

constexpr std::array<Field, 5> Columns{Field::CallDate, Field::CallTime, Field::Company, Field::Caller,
                                       Field::TakenBy};
constexpr std::size_t LineBound = 20 + std::size_t(5) * worstCase(20);

// One code-page byte is one character, so widths are byte counts.
const std::array<QByteArray, 6> Headings{"#", "Date", "Time", "Company", "Caller", "Taken by"};

// Where a column lies in the two blocks of a record its cells are found in:
// the record's first 64 bytes, which hold the four short fields, and its
// last 64, which end with Taken by.
struct ColumnBits
{
    bool last = false; // in the last block
    std::size_t offset = 0;
    std::uint64_t bits = 0; // its bytes in that block
};
constexpr std::size_t LastBlock = PhoneData::RecordLength - Scan::MaskedBytes;

const std::array<ColumnBits, 5> ColumnPlaces = [] {
    std::array<ColumnBits, 5> places{};
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        // From the store's own table, which is there before any start-up code runs.
        const int width = PhoneData::fieldWidth(Columns[i]);
        ColumnBits &column = places[i];
        column.offset = static_cast<std::size_t>(PhoneData::fieldOffset(Columns[i]));
        column.last = column.offset + static_cast<std::size_t>(width) > Scan::MaskedBytes;
        const std::size_t shift = column.last ? column.offset - LastBlock : column.offset;
        column.bits = ((std::uint64_t(1) << width) - 1) << shift;
    }
    return places;
}();

// A cell runs from the first to the last byte of its field that is not a
// space; the row is plain when no byte of its fields is outside printable
// ASCII (spaces are inside, so the padding counts for nothing).
bool cellsFromMasks(const char *record, const Scan::Masks &first, const Scan::Masks &last, TableCells &cells)
{
    std::uint64_t unprintable = 0;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const ColumnBits &column = ColumnPlaces[i];
        const Scan::Masks &masks = column.last ? last : first;
        const char *block = column.last ? record + LastBlock : record;
        const std::uint64_t text = masks.text & column.bits;
        unprintable |= masks.unprintable & column.bits;
        if (text == 0) {
            cells[i] = {record + column.offset, 0};
            continue;
        }
        const auto begin = static_cast<std::size_t>(__builtin_ctzll(text));
        const auto end = static_cast<std::size_t>(64 - __builtin_clzll(text));
        cells[i] = {block + begin, end - begin};
    }
    return unprintable == 0;
}

// A row kept: a byte of flags, then for each cell its size and how many of
// its first bytes are those of the same column's cell in the row before (a
// byte each), the position (4 bytes) only where it does not follow the row
// before's, and each cell's bytes after those it shares. Rows one after
// another share much (a date, a company, a caller's number counting on), so
// a row takes about half of its cells' bytes.
constexpr char Plain = 1;
constexpr char Jump = 2; // the position is written
constexpr std::size_t RowHead = 1 + 2 * Columns.size();
static_assert(PhoneData::MaxDataFileLength / PhoneData::RecordLength <= std::numeric_limits<std::uint32_t>::max(),
              "a position takes four bytes");
// The widest of the table's fields: a cell's size takes a byte.
constexpr std::size_t WidestCell = 20;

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

// A row with a cell the byte table has to turn into a line's text.
void writeTableRow(Writer &out, Span position, const TableCells &cells, const ListWidths &width)
{
    out.reserve(LineBound);
    out.spaces(static_cast<std::ptrdiff_t>(width[0] - position.size));
    out.put(position.data, position.size);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        out.put("  ", 2);
        appendOneLine(out, cells[i]);
        out.spaces(static_cast<std::ptrdiff_t>(width[i + 1] - cells[i].size));
    }
    out.endLine();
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

bool tableCellsOf(const char *record, TableCells &cells)
{
    return cellsFromMasks(record, Scan::masksOf(record), Scan::masksOf(record + LastBlock), cells);
}

bool tableCellsOf(Scan::Level level, const char *record, TableCells &cells)
{
    return cellsFromMasks(record, Scan::masksOf(level, record), Scan::masksOf(level, record + LastBlock), cells);
}

ListWidths::ListWidths()
{
    for (std::size_t i = 0; i < Headings.size(); ++i)
        m_width[i] = static_cast<std::size_t>(Headings[i].size());
    m_positionsBelow = powerOfTen(m_width[0]);
}

void ListWidths::add(const TableCells &cells, std::int64_t position)
{
    // The position's digits are counted only when it has more than before.
    if (position >= m_positionsBelow) {
        char n[20];
        m_width[0] = std::max(m_width[0], digits(position, n));
        m_positionsBelow = powerOfTen(m_width[0]);
    }
    for (std::size_t i = 0; i < Columns.size(); ++i)
        m_width[i + 1] = std::max(m_width[i + 1], cells[i].size);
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

TableWriter::TableWriter(Writer &out, const ListWidths &widths) : m_out(out), m_widths(widths)
{
    std::size_t at = widths[0];
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        m_start[i] = at + 2;
        at = m_start[i] + widths[i + 1];
    }
    m_length = at;
}

// The position's digits, counted on from the row before where the rows
// follow one another, as a whole table does: no division per row.
void TableWriter::setPosition(std::int64_t position)
{
    const bool next = position == m_position + 1 && m_digitCount > 0;
    m_position = position;
    if (!next) {
        m_digitCount = digits(position, m_digits.data());
        return;
    }
    std::size_t i = m_digitCount;
    while (i > 0 && m_digits[i - 1] == '9')
        m_digits[--i] = '0';
    if (i > 0) {
        ++m_digits[i - 1];
        return;
    }
    std::memmove(m_digits.data() + 1, m_digits.data(), m_digitCount);
    m_digits[0] = '1';
    ++m_digitCount;
}

// A row of printable ASCII is laid out in place, spaces first and the cells
// over them; the line ends after its last cell's text, as the other rows'
// endLine() leaves it.
void TableWriter::write(std::int64_t position, const TableCells &cells, bool plain)
{
    setPosition(position);
    if (!plain) {
        writeTableRow(m_out, {m_digits.data(), m_digitCount}, cells, m_widths);
        return;
    }
    m_out.reserve(LineBound);
    char *line = m_out.cursor();
    std::memset(line, ' ', m_length);
    std::memcpy(line + m_widths[0] - m_digitCount, m_digits.data(), m_digitCount);
    std::size_t end = m_widths[0];
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].size == 0)
            continue;
        copySmall(line + m_start[i], cells[i].data, cells[i].size);
        end = m_start[i] + cells[i].size;
    }
    line[end] = '\n';
    m_out.advance(end + 1);
}

void TableWriter::write(const char *record, std::int64_t position)
{
    TableCells cells;
    const bool plain = tableCellsOf(record, cells);
    write(position, cells, plain);
}

TableRows::TableRows(std::size_t capacity) : m_capacity(capacity), m_bytes(new char[capacity])
{
    m_lastBegin.fill(Scan::MaskedBytes);
}

// A cell shares bytes with the one before where both begin at the same
// place of their field: the blocks the cells were found in are compared
// with those of the row before.
bool TableRows::add(std::int64_t position, const char *record, const TableCells &cells, bool plain)
{
    const std::array<const char *, 2> blocks{record, record + LastBlock};
    const std::array<std::uint64_t, 2> same{Scan::sameBytes(blocks[0], m_lastBlocks[0].data()),
                                            Scan::sameBytes(blocks[1], m_lastBlocks[1].data())};
    std::array<std::size_t, 5> shared{};
    std::array<std::size_t, 5> begins{};
    const bool jump = position != m_position + 1;
    std::size_t size = RowHead + (jump ? 4 : 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool last = ColumnPlaces[i].last;
        begins[i] = static_cast<std::size_t>(cells[i].data - blocks[last]);
        if (begins[i] == m_lastBegin[i]) {
            // The top bit stops the count where every byte from the cell on is the same.
            const std::uint64_t differ = ~(same[last] >> begins[i]) | (std::uint64_t(1) << 63);
            const auto run = static_cast<std::size_t>(__builtin_ctzll(differ));
            shared[i] = std::min({run, cells[i].size, m_lastSize[i]});
        }
        size += cells[i].size - shared[i];
    }
    if (size > m_capacity - m_used)
        return false;
    char *row = m_bytes.get() + m_used;
    row[0] = static_cast<char>((plain ? Plain : 0) | (jump ? Jump : 0));
    char *text = row + RowHead;
    if (jump) {
        const auto stored = static_cast<std::uint32_t>(position);
        std::memcpy(text, &stored, 4);
        text += 4;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        row[1 + 2 * i] = static_cast<char>(cells[i].size);
        row[2 + 2 * i] = static_cast<char>(shared[i]);
        copySmall(text, cells[i].data + shared[i], cells[i].size - shared[i]);
        text += cells[i].size - shared[i];
        m_lastBegin[i] = begins[i];
        m_lastSize[i] = cells[i].size;
    }
    std::memcpy(m_lastBlocks[0].data(), blocks[0], Scan::MaskedBytes);
    std::memcpy(m_lastBlocks[1].data(), blocks[1], Scan::MaskedBytes);
    m_used += size;
    m_position = position;
    return true;
}

void TableRows::write(TableWriter &table) const
{
    std::array<std::array<char, WidestCell>, 5> last{};
    std::int64_t position = 0;
    const char *p = m_bytes.get();
    const char *end = p + m_used;
    while (p < end) {
        const char *text = p + RowHead;
        if (p[0] & Jump) {
            std::uint32_t stored = 0;
            std::memcpy(&stored, text, 4);
            position = stored;
            text += 4;
        } else {
            ++position;
        }
        TableCells cells;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto size = static_cast<unsigned char>(p[1 + 2 * i]);
            const auto shared = static_cast<unsigned char>(p[2 + 2 * i]);
            copySmall(last[i].data() + shared, text, size - shared);
            text += size - shared;
            cells[i] = {last[i].data(), size};
        }
        table.write(position, cells, (p[0] & Plain) != 0);
        p = text;
    }
}

void writeTsvRow(Writer &out, const char *record, std::int64_t position)
{
    out.reserve(LineBound);
    char n[20];
    const std::size_t size = digits(position, n);
    out.put(n, size);
    TableCells cells;
    const bool plain = tableCellsOf(record, cells);
    for (const Span &cell : cells) {
        out.put('\t');
        if (plain)
            out.put(cell.data, cell.size);
        else
            appendOneLine(out, cell);
    }
    out.put('\n');
}

} // namespace CallsTool
