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

bool RepeatCallers::add(const std::string &key, QDate day, std::int64_t times)
{
    const auto julian = static_cast<std::int32_t>(day.toJulianDay());
    const auto [it, isNew] = m_callers.try_emplace(key);
    Caller &caller = it->second;
    if (isNew) {
        caller.first = julian;
        if (times == 1)
            return false;
    }
    if (caller.more < 0) {
        caller.more = static_cast<std::int32_t>(m_more.size());
        m_more.emplace_back();
        m_more.back().days.emplace_back(caller.first, 1);
        times -= isNew ? 1 : 0;
    }
    More &more = m_more[static_cast<std::size_t>(caller.more)];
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
    return more.label.isEmpty();
}

void RepeatCallers::label(const std::string &key, const QByteArray &label)
{
    const auto it = m_callers.find(key);
    if (it != m_callers.end() && it->second.more >= 0)
        m_more[static_cast<std::size_t>(it->second.more)].label = label;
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
    const auto mostThenName = [](const RepeatCaller &a, const RepeatCaller &b) {
        return a.repeats != b.repeats ? a.repeats > b.repeats : ReportHtml::naturalLess(a.label, b.label);
    };
    // Only the callers who called again are looked at, in the order they
    // did: every caller's entry is far more to walk where most call once.
    RepeatFigures figures;
    for (const More &more : m_more) {
        RepeatCaller shown = shownOf(more, low, high, figures);
        if (shown.repeats > 0)
            figures.top.push_back(std::move(shown));
    }
    std::sort(figures.top.begin(), figures.top.end(), mostThenName);
    const auto alike = [&](const RepeatCaller &a, const RepeatCaller &b) { return !mostThenName(a, b); };
    if (std::adjacent_find(figures.top.begin(), figures.top.end(), alike) != figures.top.end()) {
        // Two that sort alike (labels that differ only in what a line shows
        // as a space) keep the order the callers' map gives them.
        figures = RepeatFigures();
        for (const auto &[key, caller] : m_callers) {
            if (caller.more < 0)
                continue;
            RepeatCaller shown = shownOf(m_more[static_cast<std::size_t>(caller.more)], low, high, figures);
            if (shown.repeats > 0)
                figures.top.push_back(std::move(shown));
        }
        std::sort(figures.top.begin(), figures.top.end(), mostThenName);
    }
    if (figures.top.size() > keep)
        figures.top.resize(keep);
    return figures;
}

} // namespace CallsTool
