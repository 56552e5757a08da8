// SPDX-License-Identifier: MIT
#include "format/repeat_callers.h"

#include "format/bytes.h"
#include "format/report_html.h"

#include <algorithm>

namespace CallsTool {

namespace {

void appendUtf8(std::string &out, char16_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool isSpace(char16_t c)
{
    return QChar(c).isSpace() || c < 0x20;
}

// The folded characters of a field without the spaces around them.
void appendFolded(std::string &out, const std::u16string &folded)
{
    std::size_t begin = 0, end = folded.size();
    while (begin < end && isSpace(folded[begin]))
        ++begin;
    while (end > begin && isSpace(folded[end - 1]))
        --end;
    for (std::size_t i = begin; i < end; ++i)
        appendUtf8(out, folded[i]);
}

std::u16string foldedBytes(Span field)
{
    std::u16string folded(field.size, u' ');
    for (std::size_t i = 0; i < field.size; ++i)
        folded[i] = Bytes::Table.folded[static_cast<unsigned char>(field.data[i])];
    return folded;
}

std::u16string foldedUtf8(const QByteArray &field)
{
    const QString text = QString::fromUtf8(field);
    std::u16string folded;
    folded.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text)
        folded += c.toCaseFolded().unicode();
    return folded;
}

std::string keyOf(const std::u16string &company, const std::u16string &caller)
{
    std::string key;
    appendFolded(key, caller);
    if (key.empty())
        return key;
    key += '\x1f';
    appendFolded(key, company);
    return key;
}

} // namespace

std::string callerKey(Span company, Span caller)
{
    return keyOf(foldedBytes(company), foldedBytes(caller));
}

std::string callerKeyUtf8(const QByteArray &company, const QByteArray &caller)
{
    return keyOf(foldedUtf8(company), foldedUtf8(caller));
}

std::uint64_t callerHash(std::string_view key)
{
    // FNV-1a, then mixed so that the low bits (the shard) and the high ones
    // (the slot) both see every byte.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ULL;
    hash ^= hash >> 32;
    return hash | 1; // never 0, the empty slot's
}

RepeatCallers::RepeatCallers(int windowDays, std::size_t shards)
    : m_window(windowDays), m_shards(std::max<std::size_t>(shards, 1))
{}

RepeatCallers::Slot *RepeatCallers::Shard::find(std::string_view key, std::uint64_t hash, bool &isNew)
{
    if ((used + 1) * 4 > table.size() * 3)
        grow();
    const std::size_t mask = table.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash >> 20) & mask;; at = (at + 1) & mask) {
        Slot &slot = table[at];
        if (slot.hash == 0) {
            isNew = true;
            slot.hash = hash;
            slot.keyAt = static_cast<std::uint32_t>(keys.size());
            slot.keySize = static_cast<std::uint32_t>(key.size());
            keys.append(key);
            ++used;
            return &slot;
        }
        if (slot.hash == hash && std::string_view(keys).substr(slot.keyAt, slot.keySize) == key) {
            isNew = false;
            return &slot;
        }
    }
}

void RepeatCallers::Shard::grow()
{
    std::vector<Slot> old(table.size() * 2);
    std::swap(old, table);
    const std::size_t mask = table.size() - 1;
    for (const Slot &slot : old) {
        if (slot.hash == 0)
            continue;
        std::size_t at = static_cast<std::size_t>(slot.hash >> 20) & mask;
        while (table[at].hash != 0)
            at = (at + 1) & mask;
        table[at] = slot;
    }
}

bool RepeatCallers::add(const std::string &key, QDate day, std::int64_t times)
{
    const std::uint64_t hash = callerHash(key);
    return add(m_shards[shardOf(hash)], key, hash, static_cast<std::int32_t>(day.toJulianDay()), times, m_order++)
           != nullptr;
}

QByteArray *RepeatCallers::add(std::string_view key, std::uint64_t hash, std::int32_t julianDay, std::int64_t order)
{
    return add(m_shards[shardOf(hash)], key, hash, julianDay, 1, order);
}

QByteArray *RepeatCallers::add(Shard &shard, std::string_view key, std::uint64_t hash, std::int32_t julian,
                               std::int64_t times, std::int64_t order)
{
    bool isNew = false;
    Slot *caller = shard.find(key, hash, isNew);
    if (isNew) {
        caller->first = julian;
        if (times == 1)
            return nullptr;
    }
    if (caller->more < 0) {
        caller->more = static_cast<std::int32_t>(shard.mores.size());
        shard.mores.emplace_back();
        shard.mores.back().days.emplace_back(caller->first, 1);
        shard.mores.back().order = order;
        times -= isNew ? 1 : 0;
    }
    More &more = shard.mores[static_cast<std::size_t>(caller->more)];
    // Most logs are in the order of their calls: the day is the last one.
    auto &days = more.days;
    if (days.back().first == julian) {
        days.back().second += times;
    } else {
        const auto at = std::lower_bound(days.begin(), days.end(), std::pair(julian, std::int64_t(0)));
        if (at != days.end() && at->first == julian)
            at->second += times;
        else
            days.insert(at, {julian, times});
    }
    return more.label.isEmpty() ? &more.label : nullptr;
}

void RepeatCallers::label(const std::string &key, const QByteArray &label)
{
    const std::uint64_t hash = callerHash(key);
    Shard &shard = m_shards[shardOf(hash)];
    bool isNew = false;
    // Only called for a caller just added, so the key is there.
    const Slot *caller = shard.find(key, hash, isNew);
    if (caller->more >= 0)
        shard.mores[static_cast<std::size_t>(caller->more)].label = label;
}

RepeatCaller RepeatCallers::shownOf(const More &more, std::int64_t low, std::int64_t high, RepeatFigures &figures) const
{
    RepeatCaller shown{more.label, 0, {}};
    for (std::size_t i = 0; i < more.days.size(); ++i) {
        const auto [day, calls] = more.days[i];
        if (day < low || day > high)
            continue;
        // The first call of the day is a call back when the day before
        // it is near enough; every later call of the day is one.
        const bool near = i > 0 && day - more.days[i - 1].first <= m_window;
        const std::int64_t repeats = calls - (near ? 0 : 1);
        shown.days.push_back(QDate::fromJulianDay(day));
        shown.repeats += repeats;
        if (repeats > 0)
            figures.repeatsPerDay[shown.days.back()] += repeats;
    }
    figures.repeats += shown.repeats;
    return shown;
}

RepeatFigures RepeatCallers::figures(std::optional<QDate> from, std::optional<QDate> to, std::size_t keep) const
{
    const std::int64_t low = from ? from->toJulianDay() : INT64_MIN;
    const std::int64_t high = to ? to->toJulianDay() : INT64_MAX;
    // Only the callers who called again are looked at, in the order they
    // did: every caller's entry is far more to walk where most call once.
    std::vector<const More *> mores;
    for (const Shard &shard : m_shards) {
        for (const More &more : shard.mores)
            mores.push_back(&more);
    }
    if (m_shards.size() > 1)
        std::sort(mores.begin(), mores.end(), [](const More *a, const More *b) { return a->order < b->order; });
    RepeatFigures figures;
    for (const More *more : mores) {
        RepeatCaller shown = shownOf(*more, low, high, figures);
        if (shown.repeats > 0)
            figures.top.push_back(std::move(shown));
    }
    // Two that sort alike (labels that differ only in what a line shows as
    // a space) stay in the order they called again.
    const auto mostThenName = [](const RepeatCaller &a, const RepeatCaller &b) {
        return a.repeats != b.repeats ? a.repeats > b.repeats : ReportHtml::naturalLess(a.label, b.label);
    };
    std::stable_sort(figures.top.begin(), figures.top.end(), mostThenName);
    if (figures.top.size() > keep)
        figures.top.resize(keep);
    return figures;
}

} // namespace CallsTool
