// SPDX-License-Identifier: MIT
#include "text_box_style.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <cmath>
#include <memory>

namespace {

// WCAG 2.1's relative luminance and contrast ratio.
double luminance(const QColor &color)
{
    // Turns an 8-bit sRGB channel into linear light from 0 to 1, with a straight line near black
    // and a power curve above it.
    auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool imageFormatPluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

// Text boxes' borders as drawn: seen against the window, and a ring two
// pixels wide in the highlight colour around the focused box, a read-only
// one too.
class TestTextBoxStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First: it looks at what the process has loaded so far.
    void menuBarOverflowArrowIsTheStyleOwnReadWhenDrawn();
    void bordersAreSeenAndTheFocusRingIsTwoPixels_data();
    void bordersAreSeenAndTheFocusRingIsTwoPixels();
    void borderColourStandsOutOfAnyPalette_data();
    void borderColourStandsOutOfAnyPalette();
};

void TestTextBoxStyle::initTestCase()
{
    QApplication::setStyle(new TextBoxStyle);
}

void TestTextBoxStyle::menuBarOverflowArrowIsTheStyleOwnReadWhenDrawn()
{
    // The starting point has to be clean of plugins, or the same check after the menu bar is made
    // could not tell who loaded one.
    QVERIFY(!imageFormatPluginLoaded());
    QWidget window;
    auto *bar = new QMenuBar(&window);
    for (const char *title : {"&File", "&Edit", "&Help"})
        bar->addMenu(QString::fromLatin1(title));
    // The overflow button is made with the menu bar and exists even while every menu fits, so the
    // window need not be shown.
    auto *arrow = bar->findChild<QToolButton *>();
    QVERIFY(arrow);
    QVERIFY(!arrow->icon().isNull());
    // Making the menu bar read no image, so no format was probed.
    QVERIFY(!imageFormatPluginLoaded());

    const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
    QVERIFY(style);
    // The icon from the style underneath is the reference. It is drawn only after the plugin
    // check, because drawing it may itself load a plugin.
    const QIcon own = style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    for (const int side : {8, 16, 32}) {
        const QImage drawn = arrow->icon().pixmap(side).toImage();
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn, own.pixmap(side).toImage());
    }
}

void TestTextBoxStyle::bordersAreSeenAndTheFocusRingIsTwoPixels_data()
{
    QTest::addColumn<bool>("lineEdit");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only multi-line box") << false << true;
    QTest::newRow("multi-line box") << false << false;
    QTest::newRow("one-line box") << true << false;
}

void TestTextBoxStyle::bordersAreSeenAndTheFocusRingIsTwoPixels()
{
    QFETCH(bool, lineEdit);
    QFETCH(bool, readOnly);
    QWidget window;
    window.resize(200, 120);
    QWidget *box = nullptr;
    if (lineEdit) {
        auto *edit = new QLineEdit(&window);
        edit->setReadOnly(readOnly);
        box = edit;
    } else {
        auto *edit = new QPlainTextEdit(&window);
        edit->setReadOnly(readOnly);
        // Matches the focus policy of the record browser's boxes, which take focus from a click
        // but not from Tab.
        edit->setFocusPolicy(Qt::ClickFocus);
        box = edit;
    }
    // The box covers x 20 to 139 and y 20 to 79, and the pixel positions below are worked out from
    // that.
    box->setGeometry(20, 20, 120, 60);
    auto *other = new QLineEdit(&window);
    other->setGeometry(20, 90, 60, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Another widget takes the focus first, so that the first picture shows the box without its
    // ring.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    const QColor background = window.palette().color(QPalette::Window);
    QImage unfocused = window.grab().toImage();
    // The middle of the top edge, away from corners that a style may round.
    const QColor line = unfocused.pixelColor(20 + 60, 20);
    // 3:1 is the least contrast that WCAG 2.1 asks for the edges of controls.
    QVERIFY2(contrast(line, background) >= 3.0, qPrintable(QStringLiteral("border %1 against %2: %3:1")
                                                               .arg(line.name(), background.name())
                                                               .arg(contrast(line, background))));
    // One pixel wide when not focused: the next one in is the box's own.
    QVERIFY(unfocused.pixelColor(20 + 60, 21) != line);

    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    QImage focused = window.grab().toImage();
    const QColor highlight = window.palette().color(QPalette::Active, QPalette::Highlight);
    // The two outermost pixels of each edge, at points along its straight part: top 20 and 21,
    // left 20 and 21, right 139 and 138, bottom 79 and 78.
    for (const QPoint &at : {QPoint(80, 20), QPoint(80, 21), QPoint(20, 50), QPoint(21, 50), QPoint(139, 50),
                             QPoint(138, 50), QPoint(80, 79), QPoint(80, 78)})
        QCOMPARE(focused.pixelColor(at), highlight);
    // The third pixel in is free of the highlight, so the ring is two pixels wide and no more.
    QVERIFY(focused.pixelColor(80, 22) != highlight);
}

void TestTextBoxStyle::borderColourStandsOutOfAnyPalette_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    // This window's luminance is about 0.86, so a darker border passes at about 0.25 or less.
    QTest::newRow("light grey window, black text") << QColor(0xef, 0xef, 0xef) << QColor(Qt::black);
    QTest::newRow("white window, dark grey text") << QColor(Qt::white) << QColor(0x30, 0x30, 0x30);
    // Here the border has to be the lighter of the two: even pure black reaches only about 1.5:1
    // against this window, and a luminance of about 0.17 is needed.
    QTest::newRow("dark window, white text") << QColor(0x2a, 0x2a, 0x2a) << QColor(Qt::white);
}

void TestTextBoxStyle::borderColourStandsOutOfAnyPalette()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    QVERIFY(contrast(TextBoxStyle::borderColor(palette), window) >= 3.0);
}

QTEST_MAIN(TestTextBoxStyle)
#include "tst_text_box_style.moc"
