// SPDX-License-Identifier: MIT
#include "picture_box.h"

#include <QTest>

// The drawing surface: its scale, fills and copies.
class TestPictureBox : public QObject
{
    Q_OBJECT

private slots:
    void drawsWhileHidden();
};

void TestPictureBox::drawsWhileHidden()
{
    PictureBox source;
    source.setGeometry(0, 0, 24, 14); // 20 x 10 inside the border
    source.hide();
    source.setScaleMode(PictureBox::ScaleMode::Pixels);
    QCOMPARE(source.scaleWidth(), 20.0);
    QCOMPARE(source.scaleHeight(), 10.0);
    source.setBackColor(Qt::black);
    // Both corners are filled: (2, 3)-(2, 3) is one pixel.
    source.fillRect(2, 3, 2, 3, Qt::red);
    QCOMPARE(source.image().pixel(2, 3), qRgb(255, 0, 0));
    QCOMPARE(source.image().pixel(3, 3), qRgb(0, 0, 0));
    QCOMPARE(source.image().pixel(2, 4), qRgb(0, 0, 0));
    // In twips 15 units make a pixel; 22.5 twips (1.5 pixels) rounds to the even 2.
    source.setScaleMode(PictureBox::ScaleMode::Twips);
    QCOMPARE(source.scaleWidth(), 300.0);
    source.fillRect(90, 0, 22.5, 15, Qt::green);
    for (int x = 0; x < 20; ++x)
        QCOMPARE(source.image().pixel(x, 0) == qRgb(0, 255, 0), x >= 2 && x <= 6);

    PictureBox target;
    target.setGeometry(0, 0, 24, 14);
    target.setBackColor(Qt::white);
    QVERIFY(PictureBox::copyImage(target, 0, 0, 10, 5, source, 0, 0));
    QCOMPARE(target.image().pixel(2, 3), qRgb(255, 0, 0));
    QCOMPARE(target.image().pixel(9, 4), qRgb(0, 0, 0));
    QCOMPARE(target.image().pixel(10, 4), qRgb(255, 255, 255));
    QCOMPARE(target.image().pixel(9, 5), qRgb(255, 255, 255));
}

QTEST_MAIN(TestPictureBox)
#include "tst_picture_box.moc"
