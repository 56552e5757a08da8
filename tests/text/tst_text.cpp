// SPDX-License-Identifier: MIT
#include "code_page.h"
#include "locale_time.h"
#include "replace_file.h"

#include "file_size_limit.h"
#include "files.h"
#include "working_directory.h"

#include <QtTest>

#include <memory>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// 2026-12-22 13:05:09 UTC, a Tuesday.
constexpr std::time_t Afternoon = 1797944709;

class TestText : public QObject
{
    Q_OBJECT

public:
    // Selects how failedReplaceLeavesTheOldFile() makes the write fail: a low file size limit, a
    // directory where the file should go, or a path into a folder that does not exist. Q_ENUM
    // makes the type known to Qt's meta-object system and gives its values readable names.
    enum class Failure { DiskFull, Directory, NoFolder };
    Q_ENUM(Failure)

private slots:
    void initTestCase()
    {
        m_savedTz = qgetenv("TZ");
        // Remembered apart from the value, so that cleanupTestCase() can tell a TZ that was unset
        // from one that was set but empty.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "UTC");
        // The C library keeps its own copy of the zone, so tzset() has to follow a change of TZ
        // for the change to count reliably.
        tzset();
        // A null locale asks for the current name without changing it. The name is copied into a
        // string because a later setlocale() may overwrite the storage it points to.
        m_savedLocale = std::setlocale(LC_TIME, nullptr);
    }

    void cleanupTestCase()
    {
        std::setlocale(LC_TIME, m_savedLocale.c_str());
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }

    // Qt Test calls this after a data row too, also when the row failed or was skipped half-way,
    // so one row's locale does not reach the next.
    void cleanup() { std::setlocale(LC_TIME, m_savedLocale.c_str()); }

    void localeTimeAndDate_data()
    {
        QTest::addColumn<QByteArray>("locale");
        // An empty tz leaves the row in the UTC that initTestCase() set.
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("when");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");

        // The hour's zero is dropped, so the day half fits the stored 10 characters.
        QTest::newRow("US afternoon is 12-hour with PM, the hour unpadded")
            << QByteArray("en_US.UTF-8") << QByteArray() << qint64(Afternoon) << "1:05:09 PM"
            << "12/22/2026";
        // 13:05:09 plus 9 hours 10 minutes is 22:15:09, shown as 10:15:09 PM.
        QTest::newRow("US ten at night has two digits, 11 characters")
            << QByteArray("en_US.UTF-8") << QByteArray() << qint64(Afternoon + std::time_t(9 * 3600 + 10 * 60))
            << "10:15:09 PM"
            << "12/22/2026";
        // Taking off 13 hours, 5 minutes and 9 seconds lands on 00:00:00 of the same day, an hour
        // that a 12-hour clock writes as 12.
        QTest::newRow("US midnight is 12 AM") << QByteArray("en_US.UTF-8") << QByteArray()
                                              << qint64(Afternoon - (13 * 3600 + 5 * 60 + 9)) << "12:00:00 AM"
                                              << "12/22/2026";
        QTest::newRow("German afternoon is 24-hour, day first")
            << QByteArray("de_DE.UTF-8") << QByteArray() << qint64(Afternoon) << "13:05:09"
            << "22.12.2026";
        // 13:05:09 plus 10:54:50 is 23:59:59, the last second that still has the date of the 22nd.
        QTest::newRow("German one second before midnight")
            << QByteArray("de_DE.UTF-8") << QByteArray() << qint64(Afternoon + (10 * 3600 + 54 * 60 + 50))
            << "23:59:59"
            << "22.12.2026";
        QTest::newRow("C locale has a two-digit year")
            << QByteArray("C") << QByteArray() << qint64(Afternoon) << "13:05:09"
            << "12/22/26";
        // EUC-JP bytes, not UTF-8: decoded with the locale's own character set.
        QTest::newRow("Japanese in EUC-JP") << QByteArray("ja_JP.EUC-JP") << QByteArray() << qint64(Afternoon)
                                            << QStringLiteral(u"13\u6642"
                                                              "05\u5206"
                                                              "09\u79d2")
                                            << QStringLiteral(u"2026\u5e74"
                                                              "12\u670822\u65e5");
        // Egypt's long time starts with the zone's name.
        const QString pm = QStringLiteral(u"\u0645");
        const QString date = QStringLiteral(u"22 \u062f\u064a\u0633, 2026");
        QTest::newRow("Egyptian with the zone's name")
            << QByteArray("ar_EG.UTF-8") << QByteArray() << qint64(Afternoon) << "UTC 1:05:09 " + pm << date;
        const QByteArray longZone(200, 'Z');
        // In a POSIX TZ value the angle brackets quote the zone's name and the 0 is its offset
        // from UTC, so the clock still reads 1:05:09 and just the name grows.
        QTest::newRow("Egyptian with a 200-letter zone name, past any small buffer")
            << QByteArray("ar_EG.UTF-8") << "<" + longZone + ">0" << qint64(Afternoon)
            << QString::fromLatin1(longZone) + " 1:05:09 " + pm << date;
    }

    void localeTimeAndDate()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, tz);
        QFETCH(qint64, when);
        QFETCH(QString, time);
        QFETCH(QString, date);
        // A null result means that the locale is not installed. The row is then skipped, as the
        // locale in force would give other texts.
        if (!std::setlocale(LC_TIME, locale.constData()))
            QSKIP(qPrintable(QStringLiteral("locale %1 is not generated on this machine "
                                            "(scripts/deps: dialvane_ensure_locales makes it)")
                                 .arg(QString::fromLatin1(locale))));
        if (!tz.isEmpty()) {
            qputenv("TZ", tz);
            tzset();
        }
        const QString shownTime = LocaleTime::longTime(static_cast<std::time_t>(when));
        const QString shownDate = LocaleTime::shortDate(static_cast<std::time_t>(when));
        // Both texts are taken and UTC is back before the comparisons, because a failing QCOMPARE
        // returns at once and cleanup() does not reset TZ.
        qputenv("TZ", "UTC");
        tzset();
        QCOMPARE(shownTime, time);
        QCOMPARE(shownDate, date);
    }

    // The shapes a box is measured for are the texts the clock shows at
    // those moments of the day, the zone's name included where the locale
    // shows it.
    void timeShapesAreTheClocksTexts_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("US, UTC") << QByteArray("en_US.UTF-8") << QByteArray("UTC");
        QTest::newRow("German, a zone with summer time") << QByteArray("de_DE.UTF-8") << QByteArray("EST5EDT");
        QTest::newRow("Egyptian, the zone's name shown") << QByteArray("ar_EG.UTF-8") << QByteArray("EST5EDT");
        QTest::newRow("Egyptian, a zone of half an hour") << QByteArray("ar_EG.UTF-8") << QByteArray("<IST>-5:30");
    }

    void timeShapesAreTheClocksTexts()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, tz);
        if (!std::setlocale(LC_TIME, locale.constData()))
            QSKIP(qPrintable(
                QStringLiteral("locale %1 is not generated on this machine").arg(QString::fromLatin1(locale))));
        qputenv("TZ", tz);
        tzset();
        QStringList shown;
        for (int hour = 0; hour < 24; ++hour) {
            for (int minute : {0, 11, 22, 33, 44, 55, 59}) {
                std::tm parts{};
                parts.tm_year = 2028 - 1900;
                parts.tm_mon = 0;
                parts.tm_mday = 15;
                parts.tm_hour = hour;
                parts.tm_min = parts.tm_sec = minute;
                parts.tm_isdst = -1;
                shown += LocaleTime::longTime(std::mktime(&parts));
            }
        }
        shown.removeDuplicates();
        const QStringList shapes = LocaleTime::longTimeShapes();
        qputenv("TZ", "UTC");
        tzset();
        QCOMPARE(shapes, shown);
    }

    void followsTheLocaleInForceAtEachCall()
    {
        if (!std::setlocale(LC_TIME, "en_US.UTF-8"))
            QSKIP("en_US.UTF-8 not generated on this machine");
        // The American text is made before the switch and the German one after it, from the same
        // instant, so a format remembered from the first call would show up in the second.
        const QString american = LocaleTime::longTime(Afternoon);
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QSKIP("de_DE.UTF-8 not generated on this machine");
        QCOMPARE(american, QStringLiteral("1:05:09 PM"));
        QCOMPARE(LocaleTime::longTime(Afternoon), QStringLiteral("13:05:09"));
    }

    // What the report reads back from a stored call: the short date whole,
    // and the hour of a long time, also one cut after the field's ten
    // characters.
    void readsTheStoredDateAndHour_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("time");
        // The hour is on the 24-hour clock, with -1 for a text that holds no valid hour.
        QTest::addColumn<int>("hour");
        // The cut leaves a lone P of PM, which must still add 12: 1 + 12 = 13.
        QTest::newRow("US afternoon cut to 01:05:09 P")
            << QByteArray("en_US.UTF-8") << QStringLiteral("01:05:09 P") << 13;
        // With A, the hour 12 means the start of the day and so becomes 0.
        QTest::newRow("US midnight cut to 12:00:00 A")
            << QByteArray("en_US.UTF-8") << QStringLiteral("12:00:00 A") << 0;
        QTest::newRow("US time whole") << QByteArray("en_US.UTF-8") << QStringLiteral("11:59:59 PM") << 23;
        QTest::newRow("German afternoon") << QByteArray("de_DE.UTF-8") << QStringLiteral("13:05:09") << 13;
        QTest::newRow("no time") << QByteArray("de_DE.UTF-8") << QStringLiteral("noon") << -1;
        QTest::newRow("an hour past the day") << QByteArray("de_DE.UTF-8") << QStringLiteral("25:00:00") << -1;
        // Spaces around the time must not disturb the reading.
        QTest::newRow("C locale, two-digit year") << QByteArray("C") << QStringLiteral(" 13:05:09 ") << 13;
    }

    void readsTheStoredDateAndHour()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, time);
        QFETCH(int, hour);
        if (!std::setlocale(LC_TIME, locale.constData()))
            QSKIP(qPrintable(QStringLiteral("%1 not generated on this machine").arg(QString::fromLatin1(locale))));
        QCOMPARE(LocaleTime::readLongTimeHour(time), hour);
        // Each date is written and read back in the row's locale. January 3 has a one-digit day
        // and month, February 29 exists in leap years such as 2028, and in the C locale the
        // two-digit year must come back with its century.
        for (const QDate date : {QDate(2026, 12, 22), QDate(2027, 1, 3), QDate(2028, 2, 29)}) {
            const QString text = LocaleTime::shortDate(date);
            QCOMPARE(LocaleTime::readShortDate(text), std::optional<QDate>(date));
        }
        // A text that is not a date, or is empty, must give an empty optional and not some default
        // date.
        QCOMPARE(LocaleTime::readShortDate(QStringLiteral("2026-12-22x")), std::optional<QDate>());
        QCOMPARE(LocaleTime::readShortDate(QString()), std::optional<QDate>());
        // A day the calendar does not have.
        QCOMPARE(LocaleTime::readShortDate(
                     LocaleTime::shortDate(QDate(2026, 2, 28)).replace(QStringLiteral("28"), QStringLiteral("30"))),
                 std::optional<QDate>());
    }

    void systemNowIsTheCurrentTime()
    {
        // The clock may tick between two calls, so the value is checked to lie between two
        // readings instead of being compared with one.
        const std::time_t before = std::time(nullptr);
        const std::time_t now = LocaleTime::systemNow();
        const std::time_t after = std::time(nullptr);
        QVERIFY(before <= now && now <= after);
    }

    void codePageEncodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("ASCII") << QStringLiteral("Ace Ltd.") << QByteArray("Ace Ltd.");
        QTest::newRow("Latin-1 letters") << QStringLiteral("Müller Åse ÿ") << QByteArray("M\xfcller \xc5se \xff");
        // The expected bytes run from 0x80 to 0x9f without 0x81, 0x8d, 0x8f, 0x90 and 0x9d, to
        // which Windows-1252 assigns no printable character.
        QTest::newRow("the 0x80 block") << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                                        << QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e"
                                                      "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9e\x9f");
        QTest::newRow("Greek is one ? a letter") << QStringLiteral("Ωμέγα") << QByteArray("?????");
        QTest::newRow("CJK is one ? a character") << QStringLiteral("中文a") << QByteArray("??a");
        // QString holds UTF-16, where this character takes two units, a surrogate pair, and the
        // encoder gives one ? for each unit.
        QTest::newRow("an emoji is two ?") << QStringLiteral("a😀b") << QByteArray("a??b");
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + u'x' << QByteArray("?x");
        QTest::newRow("high surrogate at the end") << u'x' + QString(QChar(0xd83d)) << QByteArray("x?");
        // Here 0x1a is part of the text, so it must not be mistaken for the mark of a character
        // that could not be converted.
        QTest::newRow("the substitute control stays itself") << QStringLiteral("\x1a") << QByteArray("\x1a");
        QTest::newRow("substitute control beside an unmappable one")
            << QStringLiteral("\x1a\u0100") << QByteArray("\x1a?");
        // Both sides are built with an explicit single character, since a plain "\0" literal would
        // make an empty byte array.
        QTest::newRow("NUL") << QString(QChar(u'\0')) << QByteArray(1, '\0');
    }

    void codePageEncodes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QCOMPARE(CodePage::encode(text), bytes);
    }

    void codePageKeepsNoStateBetweenCalls()
    {
        // Half a surrogate pair in one call and the other half in the next are
        // two unrepresentable units, not one emoji.
        QCOMPARE(CodePage::encode(QString(QChar(0xd83d))), QByteArray("?"));
        // The low half gives its own ?, and the letter after it must come through unharmed.
        QCOMPARE(CodePage::encode(QChar(0xde00) + QStringLiteral("b")), QByteArray("?b"));
        // An unmappable character does not spoil the texts after it.
        QCOMPARE(CodePage::encode(QStringLiteral("Ā")), QByteArray("?"));
        QCOMPARE(CodePage::encode(QStringLiteral("plain €")), QByteArray("plain \x80"));
        QCOMPARE(CodePage::encode(QStringLiteral("Ā\x1a")), QByteArray("?\x1a"));
    }

    void replacedFileKeepsItsMode_data()
    {
        QTest::addColumn<int>("oldMode"); // -1: no file there
        QTest::addColumn<bool>("link");   // the name is a link to the old file
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("newMode");
        QTest::newRow("new file, umask 022") << -1 << false << 022 << 0644;
        QTest::newRow("over a write-protected file") << 0444 << false << 022 << 0444;
        QTest::newRow("over a file of the group, umask 077") << 0640 << false << 077 << 0640;
        QTest::newRow("over a link: an ordinary file, the target kept") << 0400 << true << 027 << 0640;
    }

    void replacedFileKeepsItsMode()
    {
        QFETCH(int, oldMode);
        QFETCH(bool, link);
        QFETCH(int, umask);
        QFETCH(int, newMode);
        TestSupport::WorkingDirectory folder;
        QVERIFY(folder.isValid());
        const QByteArray old = "old, and longer than the new";
        const char *existing = link ? "target.txt" : "out.txt";
        if (oldMode >= 0) {
            QVERIFY(TestSupport::writeFileBytes(QLatin1String(existing), old));
            QVERIFY(::chmod(existing, static_cast<mode_t>(oldMode)) == 0);
        }
        if (link)
            QVERIFY(::symlink("target.txt", "out.txt") == 0);
        const mode_t saved = ::umask(static_cast<mode_t>(umask));
        const int error = ReplaceFile::write(QStringLiteral("out.txt"), "new\r\n");
        ::umask(saved);
        QCOMPARE(error, 0);
        QCOMPARE(TestSupport::fileBytes(QStringLiteral("out.txt")), QByteArray("new\r\n"));
        struct stat written = {};
        QVERIFY(::lstat("out.txt", &written) == 0);
        QVERIFY(S_ISREG(written.st_mode));
        // Never the private mode of the temporary file.
        QCOMPARE(written.st_mode & 07777, static_cast<unsigned>(newMode));
        QStringList left{QStringLiteral("out.txt")};
        if (link) {
            QCOMPARE(TestSupport::fileBytes(QStringLiteral("target.txt")), old);
            left.prepend(QStringLiteral("target.txt"));
            left.sort();
        }
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                 left);
    }

    void failedReplaceLeavesTheOldFile_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("error");
        // The full disk is imitated with a file size limit, so the expected error is EFBIG and not
        // the ENOSPC of a real one.
        QTest::newRow("disk full half-way") << Failure::DiskFull << EFBIG;
        QTest::newRow("a directory of that name") << Failure::Directory << EISDIR;
        QTest::newRow("its folder is missing") << Failure::NoFolder << ENOENT;
    }

    void failedReplaceLeavesTheOldFile()
    {
        QFETCH(Failure, failure);
        QFETCH(int, error);
        TestSupport::WorkingDirectory folder;
        QVERIFY(folder.isValid());
        const QByteArray old = "old contents\r\n";
        QString path = QStringLiteral("out.txt");
        if (failure == Failure::Directory)
            QVERIFY(QDir().mkdir(path));
        else if (failure == Failure::NoFolder)
            path = QStringLiteral("missing/out.txt");
        else
            QVERIFY(TestSupport::writeFileBytes(path, old));
        // Taken after the setup, so it already holds the old file or the directory; for the
        // missing folder it is empty and must stay so.
        const QStringList before =
            QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        // Declared outside the block because the comparison comes after it. The block ends the
        // size limit first, so that the limit cannot cut what the checks and the test's own report
        // write.
        int got = 0;
        {
            // Stays null unless the disk-full row fills it, so the other rows write without a
            // limit.
            std::unique_ptr<TestSupport::FileSizeLimit> limit;
            if (failure == Failure::DiskFull) {
                limit = std::make_unique<TestSupport::FileSizeLimit>(1000);
                QVERIFY(limit->ok());
            }
            // 4000 bytes against a limit of 1000 make the write fail part of the way through, not
            // at its first byte.
            got = ReplaceFile::write(path, QByteArray(4000, 'n'));
        }
        QCOMPARE(got, error);
        // The 14 old bytes must still be there whole, which shows that the new contents did not go
        // straight into the target.
        if (failure == Failure::DiskFull)
            QCOMPARE(TestSupport::fileBytes(path), old);
        if (failure == Failure::Directory)
            QVERIFY(QFileInfo(path).isDir());
        // No temporary file is left behind.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
    }

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
    // Holds the name of the LC_TIME locale in force at the start; cleanup() and cleanupTestCase()
    // both set it again.
    std::string m_savedLocale;
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
