// SPDX-License-Identifier: MIT
// The byte table, made once from the store's code page, and where the fields
// lie in a record.
#include "format/bytes.h"

#include "code_page.h"
#include "phone_data.h"

#include <algorithm>

namespace CallsTool {
namespace Bytes {

ByteTable::ByteTable()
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

namespace {

const ByteTable &table()
{
    static const ByteTable instance;
    return instance;
}

} // namespace

const ByteTable &Table = table();

const std::array<Place, 8> Layout = [] {
    std::array<Place, 8> places{};
    for (std::size_t i = 0; i < PhoneData::AllFields.size(); ++i)
        places[i] = {PhoneData::fieldOffset(PhoneData::AllFields[i]), PhoneData::fieldWidth(PhoneData::AllFields[i])};
    return places;
}();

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

} // namespace Bytes
} // namespace CallsTool
