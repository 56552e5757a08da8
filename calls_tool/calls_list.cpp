// SPDX-License-Identifier: MIT
// The lines of list and search: the aligned table, its column widths and the
// spool that keeps its rows, and the tab-separated form.
#include "calls_text.h"

#include "calls_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

} // namespace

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

ListSpool::ListSpool() : m_fd(openTemporaryFile()), m_rows(m_fd) {}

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

} // namespace CallsTool
