// SPDX-License-Identifier: MIT
// The fields of a record: their names, their bytes without the padding, and
// those bytes as UTF-8 or as one line of text.
#include "format/fields.h"

#include "format/bytes.h"

#include <cstring>

namespace CallsTool {

using namespace Bytes;
using PhoneData::AllFields;
using PhoneData::Field;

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

} // namespace CallsTool
