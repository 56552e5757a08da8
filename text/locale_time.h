// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <ctime>
#include <functional>
#include <optional>

// The user's own time and date formats, as the C library's locale gives them.
// QLocale's long time format adds the time zone, which the desk does not want.
namespace LocaleTime {

using Clock = std::function<std::time_t()>;

// std::time(nullptr); windows take a Clock so tests can fix the moment.
std::time_t systemNow();

// strftime "%X": the locale's long time, such as "1:05:09 PM" or "13:05:09";
// a 12-hour clock's hour without its leading zero.
QString longTime(std::time_t when);
// strftime "%x": the locale's short date, such as "12/22/2026" or "22.12.2026".
QString shortDate(std::time_t when);
// The same for a calendar date.
QString shortDate(const QDate &date);

// Texts of every shape longTime and shortDate give, for a box that must show
// any of them whole: each hour with each digit a minute begins with, and
// every day of a leap year.
QStringList longTimeShapes();
QStringList shortDateShapes();

// The reverse of shortDate, strptime "%x" over the whole text (spaces around
// it aside); nullopt for text that is no date in that format.
std::optional<QDate> readShortDate(const QString &text);
// The hour (0 to 23) of a longTime text, also of one cut short as the ten
// characters of a stored field ("01:05:09 P" for 01:05:09 PM); -1 for none.
int readLongTimeHour(const QString &text);

} // namespace LocaleTime
