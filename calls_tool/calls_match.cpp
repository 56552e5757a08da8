// SPDX-License-Identifier: MIT
// The case-insensitive search of search, on the stored bytes.
#include "calls_text.h"

#include "calls_bytes.h"

#include <algorithm>

namespace CallsTool {

using namespace Bytes;
using PhoneData::AllFields;
using PhoneData::Field;

Matcher::Matcher(const QString &text)
{
    m_needle.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const char16_t folded = c.toCaseFolded().unicode();
        m_needle.push_back(folded);
        if (std::find(Table.folded.begin(), Table.folded.end(), folded) == Table.folded.end())
            m_impossible = true;
    }
    for (int b = 0; b < 256; ++b) {
        if (!m_needle.empty() && Table.folded[static_cast<std::size_t>(b)] == m_needle[0])
            m_first.push_back(static_cast<char>(b));
        if (m_needle.size() > 1 && Table.folded[static_cast<std::size_t>(b)] == m_needle.back())
            m_last.push_back(static_cast<char>(b));
    }
}

bool Matcher::matchesAt(Span haystack, std::size_t i) const
{
    const std::size_t n = m_needle.size();
    if (i + n > haystack.size)
        return false;
    for (std::size_t k = 1; k < n; ++k) {
        if (Table.folded[byteAt(haystack.data, i + k)] != m_needle[k])
            return false;
    }
    return true;
}

bool Matcher::matches(Span haystack) const
{
    if (m_impossible)
        return false;
    const std::size_t n = m_needle.size();
    if (n == 0)
        return true;
    std::size_t i = 0;
#ifdef __SSE2__
    // Where the first and the last character both can be, sixteen places at
    // a time (a letter has at most its two cases among the code page's
    // bytes); only those places are compared whole.
    if (n >= 2 && m_first.size() <= 2 && m_last.size() <= 2) {
        const __m128i a = _mm_set1_epi8(m_first[0]);
        const __m128i b = _mm_set1_epi8(m_first.back());
        const __m128i c = _mm_set1_epi8(m_last[0]);
        const __m128i d = _mm_set1_epi8(m_last.back());
        if (n - 1 + 16 <= haystack.size) {
            const std::size_t lastBlock = haystack.size - (n - 1) - 16;
            for (;; i += 16) {
                // The last block overlaps the one before: no place is left
                // for a loop of single bytes.
                i = std::min(i, lastBlock);
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack.data + i));
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack.data + i + n - 1));
                const __m128i firsts = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
                const __m128i lasts = _mm_or_si128(_mm_cmpeq_epi8(w, c), _mm_cmpeq_epi8(w, d));
                auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, lasts)));
                while (mask != 0) {
                    if (matchesAt(haystack, i + static_cast<std::size_t>(__builtin_ctz(mask))))
                        return true;
                    mask &= mask - 1;
                }
                if (i == lastBlock)
                    return false;
            }
        }
    }
#endif
    const auto &folded = Table.folded;
    const char16_t first = m_needle[0];
    for (; i + n <= haystack.size; ++i) {
        if (folded[byteAt(haystack.data, i)] == first && matchesAt(haystack, i))
            return true;
    }
    return false;
}

bool Matcher::matchesCall(const char *record, std::optional<Field> field) const
{
    if (field)
        return matches(fieldSpan(record, *field));
    for (Field each : AllFields) {
        if (matches(fieldSpan(record, each)))
            return true;
    }
    return false;
}

} // namespace CallsTool
