// SPDX-License-Identifier: MIT
// The case-insensitive search of search, on the stored bytes.
#include "format/match.h"

#include "format/bytes.h"
#include "read/scan.h"

#include <algorithm>

namespace CallsTool {

using namespace Bytes;
using PhoneData::AllFields;
using PhoneData::Field;

namespace {

constexpr std::size_t Record = PhoneData::RecordLength;

// How seldom a character stands in a call, roughly: the space and English
// letters by their frequency, the digits and separators of times and dates
// and the line break of every multi-line field as common as a middling
// letter, anything else rare. The rarest places of the text are looked for
// first, so few places have to be compared whole.
int rarity(char16_t c)
{
    static constexpr char16_t Common[] = u" etaoinshrdlcumwfgypbvkjxqz";
    for (std::size_t i = 0; Common[i] != 0; ++i) {
        if (Common[i] == c)
            return static_cast<int>(i);
    }
    if ((c >= u'0' && c <= u'9') || c == u'.' || c == u':' || c == u'\r' || c == u'\n')
        return 12;
    return c < 0x80 ? 27 : 28;
}

// The field a byte of a record belongs to.
Field fieldAt(std::size_t at)
{
    std::size_t i = AllFields.size() - 1;
    while (static_cast<std::size_t>(Layout[i].offset) > at)
        --i;
    return AllFields[i];
}

} // namespace

Matcher::Matcher(const QString &text)
{
    m_needle.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text)
        m_needle.push_back(c.toCaseFolded().unicode());

    // Each place of the text, with the bytes that fold to its character;
    // the rarest places with at most two such bytes become the probes.
    struct Spot
    {
        std::size_t offset;
        int rarity;
        std::vector<unsigned char> bytes;
    };
    std::vector<Spot> places;
    for (std::size_t k = 0; k < m_needle.size(); ++k) {
        Spot place{k, rarity(m_needle[k]), {}};
        for (int b = 0; b < 256; ++b) {
            if (Table.folded[static_cast<std::size_t>(b)] == m_needle[k])
                place.bytes.push_back(static_cast<unsigned char>(b));
        }
        if (place.bytes.empty())
            m_impossible = true;
        else if (place.bytes.size() <= 2)
            places.push_back(place);
    }
    std::stable_sort(places.begin(), places.end(), [](const Spot &x, const Spot &y) { return x.rarity > y.rarity; });
    if (m_impossible || places.empty())
        return;
    m_probed = true;
    m_probes.reach = m_needle.size();
    for (std::size_t i = 0; i < m_probes.at.size(); ++i) {
        const Spot &place = places[std::min(i, places.size() - 1)];
        m_probes.at[i] = {place.offset, place.bytes.front(), place.bytes.back()};
    }
}

bool Matcher::matchesAt(const char *data, std::size_t i) const
{
    for (std::size_t k = 0; k < m_needle.size(); ++k) {
        if (Table.folded[byteAt(data, i + k)] != m_needle[k])
            return false;
    }
    return true;
}

bool Matcher::matches(Span haystack) const
{
    if (m_impossible)
        return false;
    const std::size_t n = m_needle.size();
    for (std::size_t i = 0; i + n <= haystack.size; ++i) {
        if (matchesAt(haystack.data, i))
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

bool Matcher::holdsAt(const char *record, std::size_t at, Field field, std::size_t &next) const
{
    const std::size_t n = m_needle.size();
    const Place place = Layout[static_cast<std::size_t>(field)];
    const auto end = static_cast<std::size_t>(place.offset) + static_cast<std::size_t>(place.width);
    next = at + 1;
    // Text that runs past the field's end does so from every later byte of it.
    if (at + n > end) {
        next = end;
        return false;
    }
    if (!matchesAt(record, at))
        return false;
    // Text that begins and ends on other bytes than spaces lies within the
    // field's text, never in its padding; only text that may reach into the
    // padding is held against the field's span.
    if (record[at] != ' ' && record[at + n - 1] != ' ')
        return true;
    const Span span = fieldSpan(record, field);
    const auto textBegin = static_cast<std::size_t>(span.data - record);
    const std::size_t textEnd = textBegin + span.size;
    if (at >= textBegin && at + n <= textEnd)
        return true;
    // Spaces match all through the padding: the next place worth a look is
    // where the text begins, or the next field.
    next = at < textBegin ? textBegin : end;
    return false;
}

void Matcher::matchRun(const char *records, std::size_t count, std::optional<Field> field,
                       std::vector<std::size_t> &found) const
{
    if (m_impossible)
        return;
    if (m_needle.empty() || !m_probed) {
        for (std::size_t index = 0; index < count; ++index) {
            if (matchesCall(records + index * Record, field))
                found.push_back(index);
        }
        return;
    }
    // The probes look at the whole run at once, across fields and calls;
    // each place they find is checked to lie in one field, and a call found
    // once is passed over.
    const std::size_t size = count * Record;
    std::size_t i = 0;
    while ((i = Scan::nextCandidate(records, i, size, m_probes)) < size) {
        const std::size_t index = i / Record;
        const std::size_t at = i - index * Record;
        const Field here = fieldAt(at);
        if (field && here != *field) {
            const auto start = static_cast<std::size_t>(Layout[static_cast<std::size_t>(*field)].offset);
            i = index * Record + start + (at < start ? 0 : Record);
            continue;
        }
        std::size_t next = 0;
        if (holdsAt(records + index * Record, at, here, next)) {
            found.push_back(index);
            i = (index + 1) * Record;
            continue;
        }
        i = index * Record + next;
    }
}

} // namespace CallsTool
