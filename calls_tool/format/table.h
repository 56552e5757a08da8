// SPDX-License-Identifier: MIT
#pragma once

#include "format/fields.h"
#include "format/writer.h"
#include "read/scan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The lines of list and search.
namespace CallsTool {

enum class ListFormat { Table, Tsv };

// The table's five cells of a record, in its order (date, time, company,
// caller, taken by); true when a line shows all their bytes as they are
// (printable ASCII). The level only for the tests; the best this processor
// runs otherwise.
using TableCells = std::array<Span, 5>;
bool tableCellsOf(const char *record, TableCells &cells);
bool tableCellsOf(Scan::Level level, const char *record, TableCells &cells);

// The column widths of the table, from every call it will show.
class ListWidths
{
public:
    ListWidths();
    void add(const TableCells &cells, std::int64_t position);
    std::size_t operator[](std::size_t column) const { return m_width[column]; }

private:
    std::array<std::size_t, 6> m_width{};
    std::int64_t m_positionsBelow = 0; // the first position with more digits
};

// One line per call: position, date, time, company, caller, taken by. Line
// breaks and control characters show as spaces, so a call stays on its line.
// The table has a header line and aligned columns; tab-separated has neither.
void writeListHeader(Writer &out, const ListWidths &widths);
void writeTsvRow(Writer &out, const char *record, std::int64_t position);

// The table's rows once its widths are known.
class TableWriter
{
public:
    TableWriter(Writer &out, const ListWidths &widths);
    void write(std::int64_t position, const TableCells &cells, bool plain);
    void write(const char *record, std::int64_t position);

private:
    void setPosition(std::int64_t position);

    Writer &m_out;
    const ListWidths &m_widths;
    std::array<std::size_t, 5> m_start{}; // where each cell begins in a line
    std::size_t m_length = 0;             // a line of every cell at its widest
    std::int64_t m_position = 0;          // the last position written, and its
    std::array<char, 20> m_digits{};      // digits, counted on from row to row
    std::size_t m_digitCount = 0;
};

// The rows of a table kept in memory until its column widths are known: each
// call's position and the bytes of its five cells, up to a bound. Past it the
// caller reads the rest of the log again, so a table of any size keeps at
// most that much.
class TableRows
{
public:
    explicit TableRows(std::size_t capacity);
    // Keeps the row of the record's cells; false, keeping nothing, when it
    // would pass the bound.
    bool add(std::int64_t position, const char *record, const TableCells &cells, bool plain);
    // The rows in the order they were added.
    void write(TableWriter &table) const;

private:
    std::size_t m_capacity;
    std::unique_ptr<char[]> m_bytes; // allocated whole: a page is touched only once rows reach it
    std::size_t m_used = 0;
    // The row before: its position, the bytes its cells were found in (the
    // first and the last of its record), and where its cells begin in them.
    std::int64_t m_position = 0;
    std::array<std::array<char, Scan::MaskedBytes>, 2> m_lastBlocks{};
    std::array<std::size_t, 5> m_lastBegin{}; // none yet: past the blocks
    std::array<std::size_t, 5> m_lastSize{};
};

} // namespace CallsTool
