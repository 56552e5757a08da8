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
    if (isNew) {
        it->second.first = julian;
        --times;
        if (times == 0)
            return false;
    }
    if (it->second.more < 0) {
        it->second.more = static_cast<std::int32_t>(m_more.size());
        m_more.emplace_back();
    }
    More &more = m_more[static_cast<std::size_t>(it->second.more)];
    more.days.insert(more.days.end(), static_cast<std::size_t>(times), julian);
    return more.label.isEmpty();
}

void RepeatCallers::label(const std::string &key, const QByteArray &label)
{
    const auto it = m_callers.find(key);
    if (it != m_callers.end() && it->second.more >= 0)
        m_more[static_cast<std::size_t>(it->second.more)].label = label;
}

RepeatFigures RepeatCallers::figures(std::optional<QDate> from, std::optional<QDate> to, std::size_t keep) const
{
    const std::int64_t low = from ? from->toJulianDay() : INT64_MIN;
    const std::int64_t high = to ? to->toJulianDay() : INT64_MAX;
    RepeatFigures figures;
    std::vector<std::int32_t> days;
    for (const auto &[key, caller] : m_callers) {
        if (caller.more < 0)
            continue;
        const More &more = m_more[static_cast<std::size_t>(caller.more)];
        days.assign(1, caller.first);
        days.insert(days.end(), more.days.begin(), more.days.end());
        std::sort(days.begin(), days.end());
        RepeatCaller shown{more.label, 0, {}};
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (days[i] < low || days[i] > high)
                continue;
            shown.days.push_back(QDate::fromJulianDay(days[i]));
            if (i > 0 && days[i] - days[i - 1] <= m_window) {
                ++shown.repeats;
                ++figures.repeatsPerDay[shown.days.back()];
            }
        }
        figures.repeats += shown.repeats;
        if (shown.repeats > 0)
            figures.top.push_back(std::move(shown));
    }
    const auto mostThenName = [](const RepeatCaller &a, const RepeatCaller &b) {
        return a.repeats != b.repeats ? a.repeats > b.repeats : ReportHtml::naturalLess(a.label, b.label);
    };
    std::sort(figures.top.begin(), figures.top.end(), mostThenName);
    if (figures.top.size() > keep)
        figures.top.resize(keep);
    return figures;
}

} // namespace CallsTool
