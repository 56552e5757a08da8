// SPDX-License-Identifier: MIT
#pragma once

#include "format/fields.h"
#include "format/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The lines of list and search.
namespace CallsTool {

enum class ListFormat { Table, Tsv };

// The column widths of the table, from every call it will show.
class ListWidths
{
public:
    ListWidths();
    void add(const char *record, std::int64_t position);
    // The same from the five columns' spans, in the table's order.
    void add(const std::array<Span, 5> &columns, std::int64_t position);
    std::size_t operator[](std::size_t column) const { return m_width[column]; }

private:
    std::array<std::size_t, 6> m_width{};
    std::int64_t m_positionsBelow = 0; // the first position with more digits
};
// One line per call: position, date, time, company, caller, taken by. Line
// breaks and control characters show as spaces, so a call stays on its line.
// The table has a header line and aligned columns; tab-separated has neither.
void writeListHeader(Writer &out, const ListWidths &widths);
void writeListRow(Writer &out, const char *record, std::int64_t position, ListFormat format,
                  const ListWidths *widths = nullptr);

// The rows of a table kept until its column widths are known: each call's
// position and the stored bytes of its five columns, in a temporary file that
// is deleted from the start. So the table of a million calls takes one read
// of the log and little memory. ok() is false when no
// temporary file can be made or written, rewind() false when the last of it
// cannot; the caller then reads the log again.
class ListSpool
{
public:
    ListSpool();
    ~ListSpool();
    ListSpool(const ListSpool &) = delete;
    ListSpool &operator=(const ListSpool &) = delete;

    bool ok() const { return m_fd >= 0 && !m_rows.failed(); }
    // Keeps the row and widens the columns for it.
    void add(const char *record, std::int64_t position, ListWidths &widths);
    // Once every row is added: the spool written whole and ready to be read
    // back; false (nothing of it to be used) when that failed.
    bool rewind();
    // The rows as writeListRow prints them, in the order they were added.
    bool writeRows(Writer &out, const ListWidths &widths);

private:
    int m_fd = -1;
    Writer m_rows;
};

} // namespace CallsTool
