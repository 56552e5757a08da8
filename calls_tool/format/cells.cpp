// SPDX-License-Identifier: MIT
// The CSV and JSON writers of export.
#include "format/cells.h"

#include "format/bytes.h"
#include "format/fields.h"
#include "phone_data.h"

#include <array>

namespace CallsTool {

using namespace Bytes;
using PhoneData::AllFields;
using PhoneData::Field;
using PhoneData::RecordLength;

namespace {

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

} // namespace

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

} // namespace CallsTool
