// SPDX-License-Identifier: MIT
#pragma once

#include "calls_file.h"
#include "calls_output.h"
#include "calls_scan.h"
#include "phone_data.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What dialvane-calls prints, one call at a time as the file streams by.
// Everything works on the file's bytes with one table per code-page byte,
// taken from the store's code page once, so no string is built per field.
// All output is UTF-8.
namespace CallsTool {

// The field names as the store spells them, in record order.
QString fieldName(PhoneData::Field field);
// Any case: "company", "TakenBy".
std::optional<PhoneData::Field> fieldFromName(const QString &name);

// A field's bytes without leading and trailing spaces, as FieldText gives it.
struct Span
{
    const char *data = nullptr;
    std::size_t size = 0;
};
Span fieldSpan(const char *record, PhoneData::Field field);

// The bytes of the code page as UTF-8, unchanged otherwise.
QByteArray toUtf8(Span text);
void appendUtf8(Writer &out, Span text);
// For one line of a terminal or a chart label: every control character, line
// breaks too, a space.
QByteArray oneLine(Span text);

// Case-insensitive search for one text, with the same folding as
// QString::contains(text, Qt::CaseInsensitive) on the decoded field.
class Matcher
{
public:
    explicit Matcher(const QString &text);
    bool matches(Span haystack) const;
    // In the one field given, or in any.
    bool matchesCall(const char *record, std::optional<PhoneData::Field> field) const;
    // The same for count calls of 830 bytes one after another: the indexes
    // of those that match, in order, appended to found.
    void matchRun(const char *records, std::size_t count, std::optional<PhoneData::Field> field,
                  std::vector<std::size_t> &found) const;

private:
    bool matchesAt(const char *data, std::size_t i) const;
    // The whole text at byte `at` of a record, within the field's text;
    // when not, next is the first byte of the record where it may be.
    bool holdsAt(const char *record, std::size_t at, PhoneData::Field field, std::size_t &next) const;

    std::vector<char16_t> m_needle; // case-folded
    bool m_impossible = false;      // holds a character no byte decodes to
    bool m_probed = false;          // m_probes can find every match
    Scan::Probes m_probes;
};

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
// of the log, under one lock, and little memory. ok() is false when no
// temporary file can be made or written; the caller then reads the log again.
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
    // The rows as writeListRow prints them, in the order they were added.
    bool writeRows(Writer &out, const ListWidths &widths);

private:
    int m_fd = -1;
    Writer m_rows;
};

// Every field of one call, a multi-line field as lines under each other.
QByteArray showCall(const char *record, std::int64_t position, std::int64_t calls);

// RFC 4180: header of the field names, CR LF after every row, a field with a
// comma, quote, CR or LF quoted and its quotes doubled. Unless raw, a cell
// that a spreadsheet would take for a formula (beginning with =, +, -, @, TAB
// or CR) is quoted with an apostrophe in front, so it shows as text.
void writeCsvHeader(Writer &out, bool byteOrderMark);
void writeCsvRow(Writer &out, const char *record, bool raw);
// An array with one object per call and line: "position" and the eight fields.
void writeJsonCall(Writer &out, const char *record, std::int64_t position, bool first);
void writeJsonEnd(Writer &out, bool anyCall);

// Calls per call-taker (most first) and per date (in file order): only the
// counters are kept.
class Summary
{
public:
    void add(const char *record);
    QByteArray text(std::int64_t calls) const;

private:
    struct Counts
    {
        QList<QPair<QByteArray, std::int64_t>> rows; // raw bytes, in the order first seen
        QHash<QByteArray, qsizetype> index;
        void count(Span key);
        QList<QPair<QByteArray, std::int64_t>> shown() const;
    };
    Counts m_takers;
    Counts m_dates;
};

// The file's shape: length, records, calls, the blank last record, a partial
// last record, NUL bytes. Any of the last three makes the file damaged; an
// empty file is well-formed. Control characters other than TAB, CR and LF
// (which a user can paste into any field) are a note: text nobody types, but
// no damage to the file.
class Check
{
public:
    // count calls one after another, the first at position `first`.
    void addRun(const char *records, std::size_t count, std::int64_t first);
    struct Report
    {
        QByteArray text;
        bool wellFormed = true;
    };
    Report report(const Shape &shape) const;

private:
    struct Found
    {
        std::int64_t count = 0;
        std::array<std::int64_t, 10> first{};
        void add(std::int64_t position);
        QByteArray text() const;
    };
    Found m_nul;
    Found m_controls;
};

} // namespace CallsTool
