// SPDX-License-Identifier: MIT
#include "text_box_style.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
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

QString describe(const QColor &line, const QColor &against)
{
    return QStringLiteral("%1 against %2: %3:1").arg(line.name(), against.name()).arg(contrast(line, against), 0, 'f', 2);
}

// A palette made by hand, as a user's own colour scheme would be.
QPalette handMade(QColor window, QColor base, QColor text, QColor highlight)
{
    QPalette palette(text, window, window.lighter(130), window.darker(130), window.darker(115), text,
                     QColor(Qt::white), base, window);
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

// The styles that adwaita-qt6 adds to Qt's own.
const char *const RealStyles[] = {"Fusion", "Adwaita", "Adwaita-Dark", "Adwaita-HighContrast",
                                  "Adwaita-HighContrastInverse"};

void addPaletteRows()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QPalette>("palette");
    for (const char *style : RealStyles)
        QTest::newRow(style) << QString::fromLatin1(style) << QPalette();
    const QString fusion = QStringLiteral("Fusion");
    QTest::newRow("hand-made dark, deep blue highlight")
        << fusion
        << handMade(QColor(0x20, 0x20, 0x20), QColor(0x18, 0x18, 0x18), QColor(0xe0, 0xe0, 0xe0),
                    QColor(0x1a, 0x3d, 0x6e));
    QTest::newRow("hand-made high contrast, black with cyan")
        << fusion << handMade(QColor(Qt::black), QColor(Qt::black), QColor(Qt::white), QColor(0x1a, 0xeb, 0xff));
    QTest::newRow("hand-made high contrast, white with purple")
        << fusion << handMade(QColor(Qt::white), QColor(Qt::white), QColor(Qt::black), QColor(0x37, 0x00, 0x6e));
    QTest::newRow("hand-made light, pale yellow highlight")
        << fusion
        << handMade(QColor(0xf0, 0xf0, 0xf0), QColor(Qt::white), QColor(Qt::black), QColor(0xff, 0xf0, 0x80));
    // A grey highlight that stands out but is the border's own colour.
    QTest::newRow("hand-made dark, highlight the border's grey")
        << fusion
        << handMade(QColor(0x30, 0x30, 0x30), QColor(0x30, 0x30, 0x30), QColor(Qt::white), QColor(0x98, 0x98, 0x98));
}

bool imageFormatPluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

// Borders as drawn, of text boxes, the combo box and buttons: seen against
// the window, and a ring two pixels wide around the focused one, a
// read-only box too, in light, dark and high-contrast styles.
class TestTextBoxStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    // First: it looks at what the process has loaded so far.
    void menuBarOverflowArrowIsTheStyleOwnReadWhenDrawn();
    void ringAndBorderColoursStandOut_data();
    void ringAndBorderColoursStandOut();
    void drawnBordersAndRingsStandOut_data();
    void drawnBordersAndRingsStandOut();
    void bordersAreSeenAndTheFocusRingIsTwoPixels_data();
    void bordersAreSeenAndTheFocusRingIsTwoPixels();
    void borderColourStandsOutOfAnyPalette_data();
    void borderColourStandsOutOfAnyPalette();
};

void TestTextBoxStyle::initTestCase()
{
    QApplication::setStyle(new TextBoxStyle);
}

void TestTextBoxStyle::cleanup()
{
    QApplication::setStyle(new TextBoxStyle);
    QApplication::setPalette(QPalette());
}

// The style over the named base with the palette it gives the application,
// or the hand-made one; false where the style is not installed.
static bool useStyle(const QString &name, const QPalette &handMadePalette)
{
    QStyle *base = QStyleFactory::create(name);
    if (!base)
        return false;
    QApplication::setStyle(new TextBoxStyle(base));
    if (handMadePalette != QPalette())
        QApplication::setPalette(handMadePalette);
    return true;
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

void TestTextBoxStyle::ringAndBorderColoursStandOut_data()
{
    addPaletteRows();
}

void TestTextBoxStyle::ringAndBorderColoursStandOut()
{
    QFETCH(QString, style);
    QFETCH(QPalette, palette);
    if (!useStyle(style, palette))
        QSKIP(qPrintable(QStringLiteral("the style %1 is not installed (Debian package adwaita-qt6)").arg(style)));
    const QPalette used = QApplication::palette();
    const QColor ring = TextBoxStyle::ringColor(used);
    const QColor border = TextBoxStyle::borderColor(used);
    const QColor highlight = used.color(QPalette::Active, QPalette::Highlight);
    const QColor window = used.color(QPalette::Window);
    QVERIFY2(contrast(border, window) >= 3.0, qPrintable(QStringLiteral("border ") + describe(border, window)));
    bool highlightWill = true;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        const QColor next = used.color(QPalette::Active, role);
        QVERIFY2(contrast(ring, next) >= 3.0, qPrintable(QStringLiteral("ring ") + describe(ring, next)));
        highlightWill = highlightWill && contrast(highlight, next) >= 3.0;
    }
    QVERIFY2(TextBoxStyle::plainlyUnlike(ring, border), qPrintable(ring.name() + " like " + border.name()));
    QVERIFY(!TextBoxStyle::plainlyUnlike(border, border));
    if (highlightWill && TextBoxStyle::plainlyUnlike(highlight, border)) {
        QCOMPARE(ring, highlight);
    } else if (highlight.hslSaturationF() > 0.2F) {
        // Another shade of the same hue, not another colour.
        QVERIFY2(std::abs(ring.hslHueF() - highlight.hslHueF()) < 0.02F,
                 qPrintable(ring.name() + " is not a shade of " + highlight.name()));
    }
}

void TestTextBoxStyle::drawnBordersAndRingsStandOut_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QSize>("size");
    const struct
    {
        const char *name;
        QSize size;
    } controls[] = {{"one-line box", QSize(185, 19)}, {"combo box", QSize(137, 21)}, {"button", QSize(113, 25)}};
    const QPalette handDark = handMade(QColor(0x20, 0x20, 0x20), QColor(0x18, 0x18, 0x18), QColor(0xe0, 0xe0, 0xe0),
                                       QColor(0x1a, 0x3d, 0x6e));
    const QPalette handWhite =
        handMade(QColor(Qt::white), QColor(Qt::white), QColor(Qt::black), QColor(0x37, 0x00, 0x6e));
    for (const auto &control : controls) {
        const QString kind = QString::fromLatin1(control.name);
        for (const char *style : RealStyles) {
            QTest::addRow("%s, %s", style, control.name)
                << QString::fromLatin1(style) << QPalette() << kind << control.size;
        }
        QTest::addRow("hand-made dark, %s", control.name)
            << QStringLiteral("Fusion") << handDark << kind << control.size;
        QTest::addRow("hand-made high contrast white, %s", control.name)
            << QStringLiteral("Fusion") << handWhite << kind << control.size;
    }
}

// Measured from the pixels the style draws: the line along the top and the
// left side, against the window just outside and the control just inside.
void TestTextBoxStyle::drawnBordersAndRingsStandOut()
{
    QFETCH(QString, style);
    QFETCH(QPalette, palette);
    QFETCH(QString, control);
    QFETCH(QSize, size);
    if (!useStyle(style, palette))
        QSKIP(qPrintable(QStringLiteral("the style %1 is not installed (Debian package adwaita-qt6)").arg(style)));
    QWidget window;
    window.resize(260, 120);
    QWidget *widget = nullptr;
    if (control == QLatin1String("combo box")) {
        auto *combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->addItems({QStringLiteral("Marwenna"), QStringLiteral("Quigley")});
        combo->setEditText(QStringLiteral("(Select a name)"));
        widget = combo;
    } else if (control == QLatin1String("button")) {
        widget = new QPushButton(QStringLiteral("&Submit"), &window);
    } else {
        widget = new QLineEdit(&window);
    }
    const QRect place(QPoint(20, 20), size);
    widget->setGeometry(place);
    auto *other = new QLineEdit(&window);
    other->setGeometry(20, 80, 60, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    const int middleX = place.center().x();
    const int middleY = place.center().y();
    // (outside, line, second pixel in, third) along the top and the left.
    const QPoint top[] = {{middleX, 19}, {middleX, 20}, {middleX, 21}, {middleX, 22}};
    const QPoint left[] = {{19, middleY}, {20, middleY}, {21, middleY}, {22, middleY}};

    const QImage plain = window.grab().toImage();
    QColor border;
    for (const auto *edge : {top, left}) {
        const QColor outside = plain.pixelColor(edge[0]);
        const QColor line = plain.pixelColor(edge[1]);
        QVERIFY2(contrast(line, outside) >= 3.0, qPrintable(QStringLiteral("border ") + describe(line, outside)));
        // One pixel wide: the next one in is plainly the control's own, not
        // a second line of the style's.
        const QColor next = plain.pixelColor(edge[2]);
        QVERIFY2(std::max({std::abs(next.red() - line.red()), std::abs(next.green() - line.green()),
                           std::abs(next.blue() - line.blue())})
                     > 24,
                 qPrintable(QStringLiteral("border %1 and then %2").arg(line.name(), next.name())));
        border = line;
    }

    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    QTRY_VERIFY(window.grab().toImage() != plain);
    const QImage focused = window.grab().toImage();
    for (const auto *edge : {top, left}) {
        const QColor outside = focused.pixelColor(edge[0]);
        const QColor ring = focused.pixelColor(edge[1]);
        const QColor inside = focused.pixelColor(edge[3]);
        QCOMPARE(focused.pixelColor(edge[2]), ring);
        QVERIFY2(contrast(ring, outside) >= 3.0, qPrintable(QStringLiteral("ring ") + describe(ring, outside)));
        QVERIFY2(contrast(ring, inside) >= 3.0, qPrintable(QStringLiteral("ring inside ") + describe(ring, inside)));
        QVERIFY2(TextBoxStyle::plainlyUnlike(ring, border), qPrintable(ring.name() + " like " + border.name()));
        QCOMPARE(ring, TextBoxStyle::ringColor(QApplication::palette()));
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
        edit->setFocusPolicy(Qt::ClickFocus);
        box = edit;
    }
    box->setGeometry(20, 20, 120, 60);
    auto *other = new QLineEdit(&window);
    other->setGeometry(20, 90, 60, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    const QColor background = window.palette().color(QPalette::Window);
    QImage unfocused = window.grab().toImage();
    const QColor line = unfocused.pixelColor(20 + 60, 20);
    QVERIFY2(contrast(line, background) >= 3.0, qPrintable(QStringLiteral("border %1 against %2: %3:1")
                                                               .arg(line.name(), background.name())
                                                               .arg(contrast(line, background))));
    // One pixel wide when not focused: the next one in is the box's own.
    QVERIFY(unfocused.pixelColor(20 + 60, 21) != line);

    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    QImage focused = window.grab().toImage();
    const QColor highlight = TextBoxStyle::ringColor(window.palette());
    for (const QPoint &at : {QPoint(80, 20), QPoint(80, 21), QPoint(20, 50), QPoint(21, 50), QPoint(139, 50),
                             QPoint(138, 50), QPoint(80, 79), QPoint(80, 78)})
        QCOMPARE(focused.pixelColor(at), highlight);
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
