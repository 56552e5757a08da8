// SPDX-License-Identifier: MIT
#pragma once

#include "format/span.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Who called back: a call is a repeat when the same caller of the same
// company called before it, within the window's days (the same day too).
// Callers are told apart as a person would: case, surrounding spaces and the
// code page's look-alike letters folded. Each caller costs a slot of a flat
// table, its folded names in one block of text and the day of its first
// call; only a caller who calls again keeps the days of the rest and a label
// to show. The callers are split into shards by their key's hash: what a
// caller comes to depends only on the order of its own calls, so each shard
// may take its callers on a thread of its own.
namespace CallsTool {

// The folded key of a caller of a company; empty when the caller is blank.
// From the code page's bytes of a data file, or a database's UTF-8.
std::string callerKey(Span company, Span caller);
std::string callerKeyUtf8(const QByteArray &company, const QByteArray &caller);
// The hash a key is looked up and sharded by.
std::uint64_t callerHash(std::string_view key);

struct RepeatCaller
{
    QByteArray label; // "Company: Caller", UTF-8, one line
    std::int64_t repeats = 0;
    std::vector<QDate> days; // the days of its calls in the period, in order
};

struct RepeatFigures
{
    std::map<QDate, std::int64_t> repeatsPerDay;
    std::int64_t repeats = 0;
    std::vector<RepeatCaller> top; // most repeats first, then by name
};

class RepeatCallers
{
public:
    explicit RepeatCallers(int windowDays, std::size_t shards = 1);
    int windowDays() const { return m_window; }
    std::size_t shards() const { return m_shards.size(); }
    std::size_t shardOf(std::uint64_t hash) const { return static_cast<std::size_t>(hash % m_shards.size()); }
    // `times` calls of the caller of key on day. True when the caller has
    // now called more than once but has no label yet: give it one.
    bool add(const std::string &key, QDate day, std::int64_t times);
    void label(const std::string &key, const QByteArray &label);
    // The same on one shard, the one of hash, which only one thread at a
    // time may use: `order` numbers the call among all shards' calls (its
    // position in the log), and a caller who now called again but has no
    // label yet gets its label slot back; nullptr otherwise.
    QByteArray *add(std::string_view key, std::uint64_t hash, std::int32_t julianDay, std::int64_t order);
    // The repeats among the calls dated from..to (both included), whatever
    // calls came before; the `keep` callers who called back most.
    RepeatFigures figures(std::optional<QDate> from, std::optional<QDate> to, std::size_t keep) const;

private:
    struct More
    {
        // Each day the caller called on, in order, with its calls: the
        // entries grow with the days, not with the calls.
        std::vector<std::pair<std::int32_t, std::int64_t>> days;
        QByteArray label;
        std::int64_t order = 0; // of the call that made it a caller again
    };
    struct Slot
    {
        std::uint64_t hash = 0; // 0: empty
        std::uint32_t keyAt = 0;
        std::uint32_t keySize = 0;
        std::int32_t first = 0; // julian day of the first call seen
        std::int32_t more = -1; // index in the shard's mores
    };
    // One share of the callers: their keys end to end, a flat index of them
    // and those who called again.
    struct Shard
    {
        std::vector<Slot> table = std::vector<Slot>(16);
        std::size_t used = 0;
        std::string keys;
        std::vector<More> mores;
        Slot *find(std::string_view key, std::uint64_t hash, bool &isNew);
        void grow();
    };
    QByteArray *add(Shard &shard, std::string_view key, std::uint64_t hash, std::int32_t julian, std::int64_t times,
                    std::int64_t order);
    // The caller's calls back dated low..high (julian days), added to
    // figures' days and count too.
    RepeatCaller shownOf(const More &more, std::int64_t low, std::int64_t high, RepeatFigures &figures) const;

    int m_window;
    std::vector<Shard> m_shards;
    std::int64_t m_order = 0; // of the calls given without one
};

} // namespace CallsTool
