// SPDX-License-Identifier: MIT
#include "controls.h"
#include "text_layout.h"
#include "twips.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QtTest>

using TextLayout::Need;

class TestTextLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setFont(TextLayout::designFont()); }

    void scaleIsTheLargestNeedOverItsPlace_data()
    {
        QTest::addColumn<QList<Need>>("needs");
        QTest::addColumn<double>("scale");
        // A label of 735 x 255 twips (49 x 17 pixels), a box of 975 x 285 (65 x 19).
        const QRectF label(120, 600, 735, 255);
        const QRectF box(1080, 1320, 975, 285);
        QTest::newRow("no control") << QList<Need>{} << 1.0;
        QTest::newRow("text that fits keeps the design")
            << QList<Need>{{label, QSize(49, 17)}, {box, QSize(60, 15)}} << 1.0;
        QTest::newRow("never below the design, however small the text") << QList<Need>{{label, QSize(10, 5)}} << 1.0;
        QTest::newRow("a caption wider than its label") << QList<Need>{{label, QSize(98, 11)}} << 2.0;
        QTest::newRow("a line taller than its box") << QList<Need>{{box, QSize(0, 38)}} << 2.0;
        QTest::newRow("the largest need of all") << QList<Need>{{label, QSize(147, 11)}, {box, QSize(65, 38)}} << 3.0;
        QTest::newRow("a box with no width need") << QList<Need>{{box, QSize(0, 19)}} << 1.0;
    }

    void scaleIsTheLargestNeedOverItsPlace()
    {
        QFETCH(QList<Need>, needs);
        QFETCH(double, scale);
        QCOMPARE(TextLayout::scaleFor(needs), scale);
    }

    void scaledPlacesGiveEveryNeedItsPixels()
    {
        // Places whose twips are not whole pixels, and scales that round
        // every way: the rounded place is never short of the need.
        const QList<QRectF> places{{120, 600, 735, 255}, {1080, 1320, 977, 287}, {0, 4560, 982, 251}};
        for (const QRectF &place : places) {
            for (int width = 1; width < 200; width += 7) {
                const Need need{place, QSize(width, width / 3)};
                const double scale = TextLayout::scaleFor({need});
                const QRect rect = TextLayout::scaledRect(place, scale);
                QVERIFY2(rect.width() >= need.pixels.width() && rect.height() >= need.pixels.height(),
                         qPrintable(QStringLiteral("%1 px in %2 twips").arg(width).arg(place.width())));
            }
        }
    }

    void scaleOneIsTheTwips()
    {
        const QRectF place(1080, 2040, 4575, 735);
        QCOMPARE(TextLayout::scaledRect(place, 1.0), Twips::toRect(1080, 2040, 4575, 735));
        QCOMPARE(TextLayout::scaledSize(6210, 5835, 1.0), Twips::toSize(6210, 5835));
        QCOMPARE(TextLayout::scaledPixels(6240, 1.0), 416);
        // Twice the twips at twice the scale.
        QCOMPARE(TextLayout::scaledRect(place, 2.0), Twips::toRect(2160, 4080, 9150, 1470));
    }

    void neighboursStayApartAtEveryScale()
    {
        // A label and its box, two rows, one pixel apart at the design.
        const QList<QRectF> places{{120, 600, 735, 255}, {1080, 600, 2775, 285}, {120, 900, 735, 255}};
        for (double scale = 1.0; scale < 3.0; scale += 0.037) {
            for (int i = 0; i < places.size(); ++i) {
                for (int j = i + 1; j < places.size(); ++j) {
                    QVERIFY2(
                        !TextLayout::scaledRect(places[i], scale).intersects(TextLayout::scaledRect(places[j], scale)),
                        qPrintable(QStringLiteral("%1 and %2 at %3").arg(i).arg(j).arg(scale)));
                }
            }
        }
    }

    void captionNeedsItsShownText()
    {
        const QFont font = TextLayout::designFont();
        const QFontMetrics metrics(font);
        const QSize chrome(8, 6);
        QCOMPARE(TextLayout::captionNeed(font, QStringLiteral("<      &Back"), chrome),
                 QSize(metrics.horizontalAdvance(QStringLiteral("<      Back")), metrics.height()) + chrome);
        // Two ampersands show one.
        QCOMPARE(TextLayout::captionNeed(font, QStringLiteral("R&&D"), QSize(0, 0)).width(),
                 metrics.horizontalAdvance(QStringLiteral("R&D")));
        QFont larger = font;
        larger.setPointSize(14);
        QVERIFY(TextLayout::captionNeed(larger, QStringLiteral("Company:"), chrome).width()
                > TextLayout::captionNeed(font, QStringLiteral("Company:"), chrome).width());
    }

    void lineNeedsItsWidestText()
    {
        const QFont font = TextLayout::designFont();
        const QFontMetrics metrics(font);
        const QSize chrome(9, 6);
        QCOMPARE(TextLayout::lineNeed(font, {}, chrome), QSize(0, metrics.height() + 6));
        const QStringList times{QStringLiteral("1:05:09 PM"), QStringLiteral("10:58:58 PM"),
                                QStringLiteral("9:00 AM")};
        QCOMPARE(TextLayout::lineNeed(font, times, chrome).width(),
                 metrics.horizontalAdvance(QStringLiteral("10:58:58 PM")) + 9);
    }

    void linesShownAreTheLinesNeeded_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("height");
        QTest::newRow("the form's Problem box") << 0 << 49;
        QTest::newRow("the browser's Problem box") << 0 << 75;
        QTest::newRow("a box of one line") << 0 << 19;
        QTest::newRow("a box lower than a line still shows one") << 14 << 19;
        QTest::newRow("14 points in a tall box") << 14 << 200;
    }

    void linesShownAreTheLinesNeeded()
    {
        QFETCH(int, points);
        QFETCH(int, height);
        QFont font = TextLayout::designFont();
        if (points)
            font.setPointSize(points);
        const int chrome = 6;
        const int lines = TextLayout::linesShown(font, height, chrome);
        QVERIFY(lines >= 1);
        const int needed = TextLayout::linesNeed(font, lines, {}, QSize(0, chrome)).height();
        if (needed <= height)
            QVERIFY(TextLayout::linesNeed(font, lines + 1, {}, QSize(0, chrome)).height() > height);
        else
            QCOMPARE(lines, 1);
        QCOMPARE(TextLayout::linesNeed(font, lines, {}, QSize(4, chrome)).width(), 0);
    }

    void aFontChangePlacesTheWindowAgain()
    {
        QWidget window;
        QLabel *label = Controls::label(&window, "lblCompany", QStringLiteral("Company:"), 120, 600, 735, 255);
        QLabel *moving = Controls::label(&window, "lblMoving", QStringLiteral("x"), 120, 1200, 735, 255);
        QList<double> scales;
        TextLayout::Layout layout(&window, [&](double scale) { scales += scale; });
        layout.add(label);
        layout.add(moving, {}, false);
        layout.update();
        QCOMPARE(scales, QList<double>{1.0});
        QCOMPARE(label->geometry(), Twips::toRect(120, 600, 735, 255));

        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        label->setFont(larger);
        QCOMPARE(scales.size(), 2);
        QVERIFY(layout.scale() > 1.5);
        QCOMPARE(label->geometry(), TextLayout::scaledRect(QRectF(120, 600, 735, 255), layout.scale()));
        QVERIFY(label->width() >= QFontMetrics(larger).horizontalAdvance(label->text()));
        // A control the window places itself stays where it was put.
        QCOMPARE(moving->geometry(), Twips::toRect(120, 1200, 735, 255));

        label->setFont(TextLayout::designFont());
        QCOMPARE(scales.last(), 1.0);
        QCOMPARE(label->geometry(), Twips::toRect(120, 600, 735, 255));
    }
};

QTEST_MAIN(TestTextLayout)
#include "tst_text_layout.moc"
