// SPDX-License-Identifier: MIT
// The record hash and the running digest a log is known by.
#include "sync/hash.h"

#include "format/bytes.h"
#include "format/fields.h"
#include "phone_data.h"

#include <cstring>

#include <xxhash.h>

namespace CallsTool {

namespace {

constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
// A NUL byte, which PostgreSQL text cannot hold, is U+FFFD in the row.
const char Replacement[] = "\xEF\xBF\xBD";

} // namespace

// The running digest of the hashes of records 1 to p: equal digests at the
// same count mean, but for a 64-bit accident, the same calls in the same order.
std::uint64_t nextDigest(std::uint64_t digest, std::uint64_t hash)
{
    digest = (digest ^ hash) * Mix;
    return digest ^ (digest >> 31);
}

std::uint64_t recordHash(const char *record)
{
    // Every byte is at most three of UTF-8, and each field ends with a zero.
    char text[std::size_t{PhoneData::RecordLength} * 3 + PhoneData::AllFields.size()];
    std::size_t size = 0;
    const Bytes::ByteTable &table = Bytes::Table;
    for (const PhoneData::Field field : PhoneData::AllFields) {
        const Span span = fieldSpan(record, field);
        for (std::size_t i = 0; i < span.size; ++i) {
            const auto byte = static_cast<unsigned char>(span.data[i]);
            if (byte == 0) {
                std::memcpy(text + size, Replacement, 3);
                size += 3;
            } else if (byte < 0x80) {
                text[size++] = static_cast<char>(byte);
            } else {
                std::memcpy(text + size, &table.utf8[std::size_t(byte) * 3], table.utf8Size[byte]);
                size += table.utf8Size[byte];
            }
        }
        text[size++] = '\0';
    }
    return XXH3_64bits(text, size);
}

std::uint64_t fieldsHash(const std::vector<QByteArray> &fields)
{
    QByteArray text;
    for (const QByteArray &field : fields)
        text += field + '\0';
    return XXH3_64bits(text.constData(), std::size_t(text.size()));
}

} // namespace CallsTool
