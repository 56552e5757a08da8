// SPDX-License-Identifier: MIT
#pragma once

#include "format/span.h"
#include "format/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The byte tables and copy loops that every output of dialvane-calls shares:
// what each code-page byte becomes in UTF-8 and what it needs in a terminal,
// a CSV cell or a JSON string. Inline, as the hot loops call them per run of
// bytes.
namespace CallsTool {
namespace Bytes {

// What each byte needs in each output; 0 is "copied as it is".
enum ByteClass : unsigned char {
    NonAscii = 1,    // UTF-8 of more than one byte
    Control = 2,     // C0, DEL or C1: never sent raw to a terminal
    CsvQuote = 4,    // a comma, quote, CR or LF makes a CSV cell quoted
    CsvDouble = 8,   // the quote, doubled inside a quoted cell
    JsonEscape = 16, // a quote, backslash or C0 control
};

// One entry per code-page byte, from the store's own decoding.
struct ByteTable
{
    std::array<char16_t, 256> folded{};            // its simple case folding
    std::array<char, std::size_t(256) * 3> utf8{}; // its UTF-8, up to three bytes
    std::array<unsigned char, 256> utf8Size{};
    std::array<unsigned char, 256> classes{};

    ByteTable();
};

// Looked up for every byte of every field: made once at start-up, so the hot
// loops read it without the guard of a function's static.
extern const ByteTable &Table;

struct Place
{
    int offset;
    int width;
};
// Where each field lies in a record, in record order.
extern const std::array<Place, 8> Layout;

// A position as decimal digits into out, which holds 20; gives their count.
inline std::size_t digits(std::int64_t n, char *out)
{
    char reversed[20];
    std::size_t count = 0;
    auto value = static_cast<std::uint64_t>(n < 0 ? 0 : n);
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

inline unsigned char byteAt(const char *data, std::size_t i)
{
    return static_cast<unsigned char>(data[i]);
}

// The most a field of this many bytes can take in any output: six bytes per
// byte for a JSON escape, and room for the quotes and separators around it.
constexpr std::size_t worstCase(std::size_t bytes)
{
    return 6 * bytes + 16;
}

inline void putByte(Writer &out, const ByteTable &t, unsigned char b)
{
    out.put(t.utf8.data() + std::ptrdiff_t(b) * 3, t.utf8Size[b]);
}

// How many bytes from the start need nothing of `special`.
inline std::size_t plainPrefix(const char *data, std::size_t size, unsigned char special)
{
    std::size_t i = 0;
    while (i < size && (Table.classes[static_cast<unsigned char>(data[i])] & special) == 0)
        ++i;
    return i;
}

// Copies the runs of bytes that need nothing of `special` in one go, and
// hands each other byte to `other`. special always holds NonAscii.
template <typename Other>
inline void translate(Writer &out, Span text, unsigned char special, Other other)
{
    std::size_t i = 0;
    while (i < text.size) {
        const std::size_t run = plainPrefix(text.data + i, text.size - i, special);
        out.put(text.data + i, run);
        i += run;
        if (i == text.size)
            break;
        other(byteAt(text.data, i));
        ++i;
    }
}

inline void appendOneLine(Writer &out, Span text)
{
    const ByteTable &t = Table;
    translate(out, text, NonAscii | Control, [&](unsigned char b) {
        if (t.classes[b] & Control)
            out.put(' ');
        else
            putByte(out, t, b);
    });
}

QByteArray number(std::int64_t n);
// For the small texts laid out whole (show, summary): count spaces, and a
// line's end without the spaces padding left before it.
void appendPadding(QByteArray &out, qsizetype count);
void endLine(QByteArray &out);

} // namespace Bytes
} // namespace CallsTool
