#pragma once

#include "calls_file.h"
#include "phone_data.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What dialvane-calls prints. Everything works on the file's bytes with one
// table per code-page byte, taken from the store's code page once, so a
// 100,000-call file is exported or searched without building a string per
// field. All output is UTF-8.
namespace CallsTool {

// The field names as the store spells them, in record order.
QString fieldName(PhoneData::Field field);
// Any case: "company", "TakenBy".
std::optional<PhoneData::Field> fieldFromName(const QString &name);

// A field's bytes without leading and trailing spaces, as FieldText gives it.
struct Span
{
    const char *data = nullptr;
    qsizetype size = 0;
};
Span fieldSpan(const char *record, PhoneData::Field field);

// The bytes of the code page as UTF-8, unchanged otherwise.
QByteArray toUtf8(Span text);

// Case-insensitive search for one text, with the same folding as
// QString::contains(text, Qt::CaseInsensitive) on the decoded field.
class Matcher
{
public:
    explicit Matcher(const QString &text);
    bool matches(Span haystack) const;

private:
    std::vector<char16_t> m_needle; // case-folded
    bool m_impossible = false;      // holds a character no byte decodes to
};

std::vector<std::int64_t> allCalls(const CallsFile &file);
// The calls where the text occurs in any field, or in the one field given.
std::vector<std::int64_t> searchCalls(const CallsFile &file, const QString &text,
                                      std::optional<PhoneData::Field> field = std::nullopt);

enum class ListFormat { Table, Tsv };
// One line per call: position, date, time, company, caller, taken by. Line
// breaks and control characters show as spaces, so a call stays on its line.
// The table has a header line and aligned columns; tab-separated has neither.
QByteArray listCalls(const CallsFile &file, const std::vector<std::int64_t> &positions, ListFormat format);

// Every field of one call, a multi-line field as lines under each other.
QByteArray showCall(const CallsFile &file, std::int64_t position);

// RFC 4180: header of the field names, CR LF after every row, a field with a
// comma, quote, CR or LF quoted and its quotes doubled.
QByteArray exportCsv(const CallsFile &file, bool byteOrderMark);
// An array with one object per call and line: "position" and the eight fields.
QByteArray exportJson(const CallsFile &file);

// Calls per call-taker (most first) and per date (in file order).
QByteArray summary(const CallsFile &file);

struct CheckReport
{
    QByteArray text;
    bool wellFormed = true;
};
// The file's shape: length, records, calls, the blank last record, a partial
// last record, and calls holding NUL or control bytes (a CR LF line break in
// Problem, Response or Action is no control byte). Any of the last three
// makes the file damaged; an empty file is well-formed.
CheckReport check(const CallsFile &file);

} // namespace CallsTool
