// SPDX-License-Identifier: MIT
#include "twips.h"
#include "window_frame.h"

#include <QtTest>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    // A twip value is divided by 15 and rounded to the nearest pixel, with ties going to the even
    // number. The ties at 2.5 and -0.5 tell this from rounding halves away from zero, which would
    // give 3 and -1.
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
        // 1080 / 15 = 72, 600 / 15 = 40, 2775 / 15 = 185 and 285 / 15 = 19, with no rounding
        // involved.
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
        // The frame is added to the client size before centring. Under openbox the outer window is
        // 416 x 431, so x is (1280 - 416) / 2 = 432 and y is (1024 - 431) / 2 = 296.5, cut to 296.
        const QRect screen(0, 0, 1280, 1024);
        // openbox: 1 pixel left and right, a 20-pixel title bar, a 5-pixel handle.
        QTest::newRow("main window under openbox")
            << QSize(414, 406) << QMargins(1, 20, 1, 5) << screen << QPoint(432, 296);
        QTest::newRow("no frame known centres the client")
            << QSize(414, 406) << QMargins() << screen << QPoint(433, 309);
        // The area's own offset is added back: 100 + (1180 - 308) / 2 = 536.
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
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
