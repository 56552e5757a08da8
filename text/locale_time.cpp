// SPDX-License-Identifier: MIT
#include "locale_time.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace LocaleTime {

namespace {

// Far beyond any locale's time or date (a long time zone name included), and
// a bound for a format that never fits.
constexpr std::size_t MaxFormatted = std::size_t(64) * 1024;

// strftime's text for the pattern. It returns 0 both for a buffer too small
// and for an empty text, so a space is put behind the pattern: the text is
// then never empty, 0 always means "grow", and the space is taken off again.
QByteArray formatted(const std::tm &parts, const char *pattern)
{
    const std::string padded = std::string(pattern) + ' ';
    QByteArray buffer(128, Qt::Uninitialized);
    for (;;) {
        const std::size_t used =
            std::strftime(buffer.data(), static_cast<std::size_t>(buffer.size()), padded.c_str(), &parts);
        if (used > 0) {
            buffer.truncate(static_cast<qsizetype>(used - 1));
            return buffer;
        }
        if (static_cast<std::size_t>(buffer.size()) >= MaxFormatted)
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
}

// The character set of the time and date texts: that of the locale LC_TIME
// names, which need not be the one of LC_CTYPE.
QByteArray timeCodeset()
{
    const char *name = std::setlocale(LC_TIME, nullptr);
    if (!name)
        return QByteArray();
    // The clock asks every tick; the answer changes only with the locale.
    static QByteArray lastName;
    static QByteArray lastCodeset;
    if (lastName == name)
        return lastCodeset;
    locale_t timeLocale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (timeLocale == static_cast<locale_t>(nullptr))
        return QByteArray(::nl_langinfo(CODESET));
    lastCodeset = QByteArray(::nl_langinfo_l(CODESET, timeLocale));
    lastName = name;
    ::freelocale(timeLocale);
    return lastCodeset;
}

// bytes in codeset as text; a byte that does not decode becomes U+FFFD.
QString decode(const QByteArray &bytes, const QByteArray &codeset)
{
    if (bytes.isEmpty())
        return QString();
    if (codeset.isEmpty() || qstricmp(codeset.constData(), "UTF-8") == 0)
        return QString::fromUtf8(bytes);
    // ASCII is the same in every locale's character set.
    if (qstricmp(codeset.constData(), "ANSI_X3.4-1968") == 0)
        return QString::fromLatin1(bytes);
    iconv_t converter = ::iconv_open("UTF-8", codeset.constData());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open tells its failure as (iconv_t)-1.
    if (converter == reinterpret_cast<iconv_t>(-1))
        return QString::fromLocal8Bit(bytes);
    QByteArray utf8;
    // At most 4 bytes of UTF-8 a byte (a replacement character is 3).
    utf8.resize(bytes.size() * 4);
    char *in = const_cast<char *>(bytes.constData());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    char *out = utf8.data();
    std::size_t outLeft = static_cast<std::size_t>(utf8.size());
    while (inLeft > 0) {
        if (::iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if ((errno != EILSEQ && errno != EINVAL) || outLeft < 3)
            break;
        // Skip the byte that does not decode, in its place U+FFFD.
        static constexpr char Replacement[] = {'\xef', '\xbf', '\xbd'};
        out = std::copy_n(Replacement, 3, out);
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    ::iconv_close(converter);
    utf8.truncate(static_cast<qsizetype>(out - utf8.data()));
    return QString::fromUtf8(utf8);
}

// The whole text read by strptime, spaces around it aside.
bool parsedWhole(const QByteArray &text, const char *pattern, std::tm &parts)
{
    parts = std::tm{};
    parts.tm_hour = -1;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const char *end = ::strptime(trimmed.constData(), pattern, &parts);
    return end && *end == '\0';
}

QString format(std::time_t when, const char *pattern)
{
    std::tm parts{};
    if (!localtime_r(&when, &parts))
        return QString();
    return decode(formatted(parts, pattern), timeCodeset());
}

// Each conversion of a strftime pattern ("%I", "%-I", "%Ex", ...) replaced by
// what `replace` makes of it, given the conversion as written and whether it
// is the bare letter (no flag, width or modifier); the rest is kept.
template <typename Replace>
std::string eachConversion(const char *from, Replace replace)
{
    std::string pattern;
    for (const char *at = from; *at; ++at) {
        if (*at != '%') {
            pattern += *at;
            continue;
        }
        const char *letter = at + 1;
        while (*letter && std::strchr("_-0^#", *letter))
            ++letter;
        while (*letter >= '0' && *letter <= '9')
            ++letter;
        const bool bare = letter == at + 1;
        if (*letter == 'E' || *letter == 'O')
            ++letter;
        if (!*letter) {
            pattern.append(at);
            break;
        }
        pattern += replace(std::string(at, letter + 1), bare);
        at = letter;
    }
    return pattern;
}

// The locale's long time with a 12-hour clock's hour unpadded: en_US's "%r"
// gives "02:16:01 AM", one character more than the 10 a stored time keeps,
// which would cut the day-half marker at every hour; "2:16:01 AM" fits and is
// cut only from ten o'clock on. Only "%I" changes ("%-I", glibc's no-padding
// flag); a 24-hour clock and every other conversion stay as the locale has them.
std::string longTimePattern()
{
    const char *name = std::setlocale(LC_TIME, nullptr);
    // The clock asks every tick; the answer changes only with the locale.
    static std::string lastName;
    static std::string lastPattern;
    if (name && lastName == name)
        return lastPattern;
    const std::string withAmPm = eachConversion(::nl_langinfo(T_FMT), [](const std::string &conversion, bool bare) {
        return bare && conversion == "%r" ? std::string(::nl_langinfo(T_FMT_AMPM)) : conversion;
    });
    std::string pattern = eachConversion(withAmPm.c_str(), [](const std::string &conversion, bool bare) {
        return bare && conversion == "%I" ? std::string("%-I") : conversion;
    });
    if (name) {
        lastName = name;
        lastPattern = pattern;
    }
    return pattern;
}

} // namespace

std::time_t systemNow()
{
    return std::time(nullptr);
}

QString longTime(std::time_t when)
{
    return format(when, longTimePattern().c_str());
}

QString shortDate(std::time_t when)
{
    return format(when, "%x");
}

QString shortDate(const QDate &date)
{
    std::tm parts{};
    parts.tm_year = date.year() - 1900;
    parts.tm_mon = date.month() - 1;
    parts.tm_mday = date.day();
    parts.tm_wday = date.dayOfWeek() % 7;
    parts.tm_yday = date.dayOfYear() - 1;
    return decode(formatted(parts, "%x"), timeCodeset());
}

QStringList longTimeShapes()
{
    // One day's zone (its name and offset, for a pattern that shows them),
    // read once: a mktime for each of the times would read the zone file
    // again each time.
    std::tm day{};
    day.tm_year = 2028 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 15;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    const std::time_t noon = std::mktime(&day);
    if (noon == std::time_t(-1) || !localtime_r(&noon, &day))
        day.tm_isdst = 0;
    const std::string pattern = longTimePattern();
    const QByteArray codeset = timeCodeset();
    QStringList times;
    for (int hour = 0; hour < 24; ++hour) {
        for (int digit = 0; digit <= 6; ++digit) {
            std::tm parts = day;
            parts.tm_hour = hour;
            // 00:00 to 55:55, and 59:59.
            parts.tm_min = parts.tm_sec = digit < 6 ? digit * 11 : 59;
            times += decode(formatted(parts, pattern.c_str()), codeset);
        }
    }
    times.removeDuplicates();
    return times;
}

QStringList shortDateShapes()
{
    QStringList dates;
    for (QDate day(2028, 1, 1); day.year() == 2028; day = day.addDays(1))
        dates += shortDate(day);
    dates.removeDuplicates();
    return dates;
}

std::optional<QDate> readShortDate(const QString &text)
{
    std::tm parts{};
    if (!parsedWhole(text.toLocal8Bit(), "%x", parts))
        return std::nullopt;
    const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

int readLongTimeHour(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit().trimmed();
    std::tm parts{};
    if (parsedWhole(bytes, "%X", parts))
        return parts.tm_hour;
    // A field of ten characters cuts "01:05:09 PM" after its P: the rest of
    // the locale's AM or PM marker is put back.
    for (const nl_item item : {AM_STR, PM_STR}) {
        const QByteArray marker(::nl_langinfo(item));
        for (qsizetype cut = 1; cut < marker.size(); ++cut) {
            if (bytes.endsWith(marker.left(cut)) && parsedWhole(bytes + marker.mid(cut), "%X", parts))
                return parts.tm_hour;
        }
    }
    return -1;
}

} // namespace LocaleTime
