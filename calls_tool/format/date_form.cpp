// SPDX-License-Identifier: MIT
#include "format/date_form.h"

#include "format/fields.h"
#include "locale_time.h"

#include <array>
#include <vector>

namespace CallsTool {

namespace {

enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };

struct Form
{
    Order order;
    char separator;
    bool fullYear;
    const char *name;
};

// The forms of the C library's locales' "%x", the most common first: a tie
// between two forms goes to the earlier one, so the dotted and the ISO forms
// come before the slashed, whose day and month order differs by country.
const std::array<Form, 14> Forms{{
    {Order::DayMonthYear, '.', true, "dd.mm.yyyy"},
    {Order::YearMonthDay, '-', true, "yyyy-mm-dd"},
    {Order::MonthDayYear, '/', true, "mm/dd/yyyy"},
    {Order::DayMonthYear, '/', true, "dd/mm/yyyy"},
    {Order::DayMonthYear, '-', true, "dd-mm-yyyy"},
    {Order::YearMonthDay, '/', true, "yyyy/mm/dd"},
    {Order::YearMonthDay, '.', true, "yyyy.mm.dd"},
    {Order::DayMonthYear, '.', false, "dd.mm.yy"},
    {Order::YearMonthDay, '-', false, "yy-mm-dd"},
    {Order::MonthDayYear, '/', false, "mm/dd/yy"},
    {Order::DayMonthYear, '/', false, "dd/mm/yy"},
    {Order::DayMonthYear, '-', false, "dd-mm-yy"},
    {Order::YearMonthDay, '/', false, "yy/mm/dd"},
    {Order::MonthDayYear, '-', true, "mm-dd-yyyy"},
}};

// Up to `most` digits from at; -1 for none or for more.
int digitsAt(const QByteArray &text, qsizetype &at, int most, int &count)
{
    int value = 0;
    count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (++count > most)
            return -1;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    return count == 0 ? -1 : value;
}

} // namespace

int dateFormCount()
{
    return static_cast<int>(Forms.size());
}

QString dateFormName(int form)
{
    return QString::fromLatin1(Forms[static_cast<std::size_t>(form)].name);
}

std::optional<QDate> readDateInForm(const QByteArray &raw, int index)
{
    const Form &form = Forms[static_cast<std::size_t>(index)];
    const QByteArray text = raw.trimmed();
    std::array<int, 3> parts{};
    qsizetype at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != form.separator))
            return std::nullopt;
        const bool year = (form.order == Order::YearMonthDay) ? i == 0 : i == 2;
        int count = 0;
        parts[i] = digitsAt(text, at, year ? (form.fullYear ? 4 : 2) : 2, count);
        if (parts[i] < 0 || (year && count != (form.fullYear ? 4 : 2)))
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    switch (form.order) {
    case Order::DayMonthYear: day = parts[0], month = parts[1], year = parts[2]; break;
    case Order::MonthDayYear: month = parts[0], day = parts[1], year = parts[2]; break;
    case Order::YearMonthDay: year = parts[0], month = parts[1], day = parts[2]; break;
    }
    // Two-digit years as strptime's %y reads them.
    if (!form.fullYear)
        year += year < 69 ? 2000 : 1900;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString DateForm::decoded(const QByteArray &field) const
{
    if (m_utf8)
        return QString::fromUtf8(field);
    return QString::fromUtf8(toUtf8({field.constData(), static_cast<std::size_t>(field.size())}));
}

void DateForm::see(Span field, std::int64_t times)
{
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = m_seen.find(key);
    if (it != m_seen.end())
        *it += times;
    else
        m_seen.insert(QByteArray(field.data, static_cast<qsizetype>(field.size)), times);
}

void DateForm::settle()
{
    std::int64_t byLocale = 0, total = 0;
    for (auto it = m_seen.constBegin(); it != m_seen.constEnd(); ++it) {
        total += it.value();
        if (LocaleTime::readShortDate(decoded(it.key())))
            byLocale += it.value();
    }
    std::int64_t best = byLocale;
    int chosen = -1;
    std::vector<std::int64_t> scores(Forms.size(), 0);
    if (byLocale < total) {
        for (int form = 0; form < dateFormCount(); ++form) {
            for (auto it = m_seen.constBegin(); it != m_seen.constEnd(); ++it) {
                if (readDateInForm(it.key(), form))
                    scores[static_cast<std::size_t>(form)] += it.value();
            }
            if (scores[static_cast<std::size_t>(form)] > best) {
                best = scores[static_cast<std::size_t>(form)];
                chosen = form;
            }
        }
    }
    m_form = chosen;
    m_name = chosen < 0 ? QString() : dateFormName(chosen);
    m_ambiguous = false;
    for (int form = 0; chosen >= 0 && form < dateFormCount(); ++form) {
        if (form != chosen && scores[static_cast<std::size_t>(form)] == best)
            m_ambiguous = true;
    }
    m_seen.clear();
    m_read.clear();
}

std::optional<QDate> DateForm::read(Span field) const
{
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = m_read.constFind(key);
    if (it != m_read.constEnd())
        return *it;
    const std::optional<QDate> date = readUncached(field);
    m_read.insert(QByteArray(field.data, static_cast<qsizetype>(field.size)), date);
    return date;
}

std::optional<QDate> DateForm::readUncached(Span field) const
{
    const QByteArray text = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    return m_form < 0 ? LocaleTime::readShortDate(decoded(text)) : readDateInForm(text, m_form);
}

} // namespace CallsTool
