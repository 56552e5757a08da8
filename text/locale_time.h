#pragma once

#include <QString>

#include <ctime>
#include <functional>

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

} // namespace LocaleTime
