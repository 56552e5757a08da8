#include "locale_time.h"

#include <array>

namespace LocaleTime {

namespace {

QString format(std::time_t when, const char *pattern)
{
    std::tm parts{};
    if (!localtime_r(&when, &parts))
        return QString();
    std::array<char, 128> buffer{};
    const std::size_t used = std::strftime(buffer.data(), buffer.size(), pattern, &parts);
    // strftime speaks the locale's multibyte encoding (UTF-8 on any modern desktop).
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(used));
}

} // namespace

std::time_t systemNow()
{
    return std::time(nullptr);
}

QString longTime(std::time_t when)
{
    return format(when, "%X");
}

QString shortDate(std::time_t when)
{
    return format(when, "%x");
}

} // namespace LocaleTime
