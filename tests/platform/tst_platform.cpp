#include "locale_time.h"
#include "twips.h"
#include "window_frame.h"

#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

// 2026-12-22 13:05:09 UTC, a Tuesday.
constexpr std::time_t Afternoon = 1797944709;

class PlatformTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_savedTz = qgetenv("TZ");
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "UTC");
        tzset();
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

    void cleanup() { std::setlocale(LC_TIME, m_savedLocale.c_str()); }

    void localeTimeAndDate_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("when");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");

        QTest::newRow("US afternoon is 12-hour with PM, 11 characters")
            << QByteArray("en_US.UTF-8") << QByteArray() << qint64(Afternoon) << "01:05:09 PM" << "12/22/2026";
        QTest::newRow("US midnight is 12 AM")
            << QByteArray("en_US.UTF-8") << QByteArray() << qint64(Afternoon - 13 * 3600 - 5 * 60 - 9)
            << "12:00:00 AM" << "12/22/2026";
        QTest::newRow("German afternoon is 24-hour, day first")
            << QByteArray("de_DE.UTF-8") << QByteArray() << qint64(Afternoon) << "13:05:09" << "22.12.2026";
        QTest::newRow("German one second before midnight")
            << QByteArray("de_DE.UTF-8") << QByteArray() << qint64(Afternoon + 10 * 3600 + 54 * 60 + 50)
            << "23:59:59" << "22.12.2026";
        QTest::newRow("C locale has a two-digit year")
            << QByteArray("C") << QByteArray() << qint64(Afternoon) << "13:05:09" << "12/22/26";
        // EUC-JP bytes, not UTF-8: decoded with the locale's own character set.
        QTest::newRow("Japanese in EUC-JP")
            << QByteArray("ja_JP.EUC-JP") << QByteArray() << qint64(Afternoon) << u"13\u6642""05\u5206""09\u79d2"_qs
            << u"2026\u5e74""12\u670822\u65e5"_qs;
        // Egypt's long time starts with the zone's name.
        const QString pm = u"\u0645"_qs;
        const QString date = u"22 \u062f\u064a\u0633, 2026"_qs;
        QTest::newRow("Egyptian with the zone's name")
            << QByteArray("ar_EG.UTF-8") << QByteArray() << qint64(Afternoon) << "UTC 01:05:09 " + pm << date;
        const QByteArray longZone(200, 'Z');
        QTest::newRow("Egyptian with a 200-letter zone name, past any small buffer")
            << QByteArray("ar_EG.UTF-8") << "<" + longZone + ">0" << qint64(Afternoon)
            << QString::fromLatin1(longZone) + " 01:05:09 " + pm << date;
    }

    void localeTimeAndDate()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, tz);
        QFETCH(qint64, when);
        QFETCH(QString, time);
        QFETCH(QString, date);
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
        qputenv("TZ", "UTC");
        tzset();
        QCOMPARE(shownTime, time);
        QCOMPARE(shownDate, date);
    }

    void followsTheLocaleInForceAtEachCall()
    {
        if (!std::setlocale(LC_TIME, "en_US.UTF-8"))
            QSKIP("en_US.UTF-8 not generated on this machine");
        const QString american = LocaleTime::longTime(Afternoon);
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QSKIP("de_DE.UTF-8 not generated on this machine");
        QCOMPARE(american, QStringLiteral("01:05:09 PM"));
        QCOMPARE(LocaleTime::longTime(Afternoon), QStringLiteral("13:05:09"));
    }

    void systemNowIsTheCurrentTime()
    {
        const std::time_t before = std::time(nullptr);
        const std::time_t now = LocaleTime::systemNow();
        const std::time_t after = std::time(nullptr);
        QVERIFY(before <= now && now <= after);
    }

    void twipsToPixels_data()
    {
        QTest::addColumn<double>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("one pixel") << 15.0 << 1;
        QTest::newRow("two thirds of a pixel rounds up") << 10.0 << 1;
        QTest::newRow("one third of a pixel rounds down") << 5.0 << 0;
        QTest::newRow("1.5 pixels goes to the even 2") << 22.5 << 2;
        QTest::newRow("2.5 pixels goes to the even 2") << 37.5 << 2;
        QTest::newRow("clock hidden position") << 6240.0 << 416;
        QTest::newRow("one slide step in from hidden") << 6230.0 << 415;
        QTest::newRow("clock shown position") << 4200.0 << 280;
        QTest::newRow("negative half goes to the even 0") << -7.5 << 0;
    }

    void twipsToPixels()
    {
        QFETCH(double, twips);
        QFETCH(int, pixels);
        QCOMPARE(Twips::toPixels(twips), pixels);
    }

    void twipsRectAndSize()
    {
        QCOMPARE(Twips::toRect(1080, 600, 2775, 285), QRect(72, 40, 185, 19));
        QCOMPARE(Twips::toSize(6210, 5835), QSize(414, 389));
        QCOMPARE(Twips::fromPixels(280), 4200.0);
    }

    void centringIsByTheOuterWindow_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("frameTopLeft");
        const QRect screen(0, 0, 1280, 1024);
        // openbox: 1 pixel left and right, a 20-pixel title bar, a 5-pixel handle.
        QTest::newRow("main window under openbox")
            << QSize(414, 406) << QMargins(1, 20, 1, 5) << screen << QPoint(432, 296);
        QTest::newRow("no frame known centres the client")
            << QSize(414, 406) << QMargins() << screen << QPoint(433, 309);
        QTest::newRow("a work area beside a panel")
            << QSize(300, 200) << QMargins(4, 24, 4, 4) << QRect(100, 0, 1180, 1000) << QPoint(536, 386);
    }

    void centringIsByTheOuterWindow()
    {
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, area);
        QFETCH(QPoint, frameTopLeft);
        QCOMPARE(WindowFrame::centredFrameTopLeft(client, frame, area), frameTopLeft);
    }

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
    std::string m_savedLocale;
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
