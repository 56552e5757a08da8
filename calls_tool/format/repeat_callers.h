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
#include <unordered_map>
#include <utility>
#include <vector>

// Who called back: a call is a repeat when the same caller of the same
// company called before it, within the window's days (the same day too).
// Callers are told apart as a person would: case, surrounding spaces and the
// code page's look-alike letters folded. Each caller costs a map entry of
// its folded names and the day of its first call; only a caller who calls
// again keeps the days of the rest and a label to show.
namespace CallsTool {

// The folded key of a caller of a company; empty when the caller is blank.
// From the code page's bytes of a data file, or a database's UTF-8.
std::string callerKey(Span company, Span caller);
std::string callerKeyUtf8(const QByteArray &company, const QByteArray &caller);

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
    explicit RepeatCallers(int windowDays) : m_window(windowDays) {}
    int windowDays() const { return m_window; }
    // `times` calls of the caller of key on day. True when the caller has
    // now called more than once but has no label yet: give it one.
    bool add(const std::string &key, QDate day, std::int64_t times);
    void label(const std::string &key, const QByteArray &label);
    // The repeats among the calls dated from..to (both included), whatever
    // calls came before; the `keep` callers who called back most.
    RepeatFigures figures(std::optional<QDate> from, std::optional<QDate> to, std::size_t keep) const;

private:
    struct Caller
    {
        std::int32_t first = 0; // julian day of the first call seen
        std::int32_t more = -1; // index in m_more
    };
    struct More
    {
        // Each day the caller called on, in order, with its calls: the
        // entries grow with the days, not with the calls.
        std::vector<std::pair<std::int32_t, std::int64_t>> days;
        QByteArray label;
    };
    // The caller's calls back dated low..high (julian days), added to
    // figures' days and count too.
    RepeatCaller shownOf(const More &more, std::int64_t low, std::int64_t high, RepeatFigures &figures) const;

    int m_window;
    std::unordered_map<std::string, Caller> m_callers;
    std::vector<More> m_more;
};

} // namespace CallsTool
