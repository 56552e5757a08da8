#include "locale_time.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <clocale>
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
