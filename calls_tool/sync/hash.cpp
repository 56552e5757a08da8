// SPDX-License-Identifier: MIT
// The record hash and the running digest a log is known by.
#include "sync/hash.h"

#include "format/bytes.h"
#include "format/fields.h"
#include "phone_data.h"

#include <algorithm>
#include <cstring>

#include <xxhash.h>

namespace CallsTool {

namespace {

constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
// A NUL byte, which PostgreSQL text cannot hold, is U+FFFD in the row.
constexpr char Replacement[3] = {'\xEF', '\xBF', '\xBD'};

// Whether all eight bytes are ASCII and none is NUL, so that they are their
// own UTF-8: a byte of 0x80 or more shows in its top bit, and a NUL borrows
// from the top bit when one is taken from every byte.
bool plainAscii(std::uint64_t word)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Tops = 0x8080808080808080ULL;
    return (((word - Ones) | word) & Tops) == 0;
}

// A field's bytes as UTF-8, eight at a time where they are plain ASCII (the
// hash is taken of every record of a log at each sync, and most text is).
std::size_t putField(char *out, Span span)
{
    const Bytes::ByteTable &table = Bytes::Table;
    std::size_t size = 0;
    std::size_t i = 0;
    while (i < span.size) {
        std::uint64_t word = 0;
        if (i + 8 <= span.size) {
            std::memcpy(&word, span.data + i, 8);
            if (plainAscii(word)) {
                std::memcpy(out + size, &word, 8);
                size += 8;
                i += 8;
                continue;
            }
        }
        for (const std::size_t stop = std::min(span.size, i + 8); i < stop; ++i) {
            const auto byte = static_cast<unsigned char>(span.data[i]);
            if (byte == 0) {
                std::memcpy(out + size, Replacement, sizeof Replacement);
                size += 3;
            } else if (byte < 0x80) {
                out[size++] = static_cast<char>(byte);
            } else {
                std::memcpy(out + size, &table.utf8[std::size_t(byte) * 3], table.utf8Size[byte]);
                size += table.utf8Size[byte];
            }
        }
    }
    return size;
}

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
    for (const PhoneData::Field field : PhoneData::AllFields) {
        size += putField(text + size, fieldSpan(record, field));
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
