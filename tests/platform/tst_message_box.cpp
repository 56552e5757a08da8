// SPDX-License-Identifier: MIT
#include "message_box.h"
#include "message_boxes.h"
#include "text_box_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using TestSupport::BoxAnswerer;

Q_DECLARE_METATYPE(MessageBox::TitleBar)

namespace {

// The program's own style, as main() sets it, with icons on the dialog
// buttons as the X11 desktop's theme gives them (the offscreen one gives none).
class DesktopButtonsStyle : public TextBoxStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // One hint is changed and the rest pass through to the program's style, so sizes and
        // borders are measured as the program draws them.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return TextBoxStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The program's message boxes: a Yes/No question can only be answered.
class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void questionIgnoresEscapeUntilAnswered_data();
    void questionIgnoresEscapeUntilAnswered();
    void closingAnswersAsTheBoxsWayOut_data();
    void closingAnswersAsTheBoxsWayOut();
    void ownTitleStripShowsTheTitleAndNoOtherButtons_data();
    void ownTitleStripShowsTheTitleAndNoOtherButtons();
    void okBoxClosesWithEscape();
    void boxIsWideEnoughForItsTitle_data();
    void boxIsWideEnoughForItsTitle();
    void boxesShareTheirPictures_data();
    void boxesShareTheirPictures();
};

void TestMessageBox::initTestCase()
{
    // Set before any box is built, because a button box asks the style about icons when it makes
    // its buttons. QApplication takes ownership of the style.
    QApplication::setStyle(new DesktopButtonsStyle);
}

void TestMessageBox::boxIsWideEnoughForItsTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    // Chooses the Yes/No box or the OK box, and with it the button that the answerer has to press.
    QTest::addColumn<bool>("question");
    QTest::newRow("Data saved successfully") << "Data saved successfully"
                                             << "Dialvane" << false;
    QTest::newRow("Beginning of file!") << "Beginning of file!"
                                        << "Dialvane" << false;
    QTest::newRow("End of file!, titled Error") << "End of file!"
                                                << "Error" << false;
    QTest::newRow("a long title over a short text") << "Done"
                                                    << "Error writing to file" << false;
    QTest::newRow("the Delete all question") << "Are you sure you want to delete all the records?"
                                             << "Confirm file delete" << true;
}

void TestMessageBox::boxIsWideEnoughForItsTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(bool, question);
    // The answer must be a button the box really has: No exists only in the question and Ok only
    // in the plain box.
    BoxAnswerer boxes({question ? QMessageBox::No : QMessageBox::Ok});
    MessageBox::show(nullptr, text, QMessageBox::Warning,
                     question ? MessageBox::Buttons::YesNo : MessageBox::Buttons::Ok, title);
    QVERIFY(boxes.box().ran);
    const int width = boxes.box().width;
    QCOMPARE(boxes.box().text, text);
    QCOMPARE(boxes.box().title, title);
    // The bold title bar font, as the window manager draws it, and its buttons.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // An icon and three buttons, each as wide as the bar is high, and a margin.
    const int barHeight = metrics.height() + 6;
    // An estimate made apart from the program's own. With a font 17 pixels high the bar is 23, so
    // the title needs its own width plus 4 * 23 + 16 = 108 pixels.
    const int needed = metrics.horizontalAdvance(title) + 4 * barHeight + 16;
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    // Ties the box to the program's own minimum as well. The estimate above is checked first, so a
    // minimum that is too small cannot pass merely by agreeing with itself.
    QVERIFY(width >= MessageBox::minimumWidthForTitle(title));
}

void TestMessageBox::questionIgnoresEscapeUntilAnswered_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("answered Yes") << QMessageBox::Yes;
    QTest::newRow("answered No") << QMessageBox::No;
}

void TestMessageBox::questionIgnoresEscapeUntilAnswered()
{
    QFETCH(QMessageBox::StandardButton, answer);
    bool checked = false;
    BoxAnswerer boxes({answer});
    boxes.whileShown([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::Yes));
        QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));

        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(box->isVisible());
        checked = true;
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Sure?"), QMessageBox::Question,
                                         MessageBox::Buttons::YesNo, QStringLiteral("Confirm"));
    QVERIFY(checked);
    QCOMPARE(result, answer);
}

void TestMessageBox::closingAnswersAsTheBoxsWayOut_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<MessageBox::TitleBar>("titleBar");
    QTest::addColumn<QMessageBox::StandardButton>("expected");
    QTest::newRow("the question, the window system's title bar: No")
        << true << MessageBox::TitleBar::WindowSystem << QMessageBox::No;
    QTest::newRow("the question, its own title strip: No")
        << true << MessageBox::TitleBar::OwnStrip << QMessageBox::No;
    QTest::newRow("an OK box, the window system's title bar: OK")
        << false << MessageBox::TitleBar::WindowSystem << QMessageBox::Ok;
    QTest::newRow("an OK box, its own title strip: OK") << false << MessageBox::TitleBar::OwnStrip << QMessageBox::Ok;
}

// A close request (the compositor's, or a title bar's close box) must end a
// modal box: one that stayed would leave the program blocked behind it.
void TestMessageBox::closingAnswersAsTheBoxsWayOut()
{
    QFETCH(bool, question);
    QFETCH(MessageBox::TitleBar, titleBar);
    QFETCH(QMessageBox::StandardButton, expected);
    bool closed = false;
    BoxAnswerer boxes;
    boxes.whileShown([&](QMessageBox *box) {
        // As the window system asks: a close event to the box's window.
        QVERIFY(box->windowHandle());
        QVERIFY(box->windowHandle()->close());
        closed = !box->isVisible();
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Sure?"), QMessageBox::Question,
                                         question ? MessageBox::Buttons::YesNo : MessageBox::Buttons::Ok,
                                         QStringLiteral("Confirm"), titleBar);
    QVERIFY(closed);
    QCOMPARE(result, expected);
}

void TestMessageBox::ownTitleStripShowsTheTitleAndNoOtherButtons_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<MessageBox::TitleBar>("titleBar");
    QTest::newRow("an OK box, the window system's title bar") << false << MessageBox::TitleBar::WindowSystem;
    QTest::newRow("an OK box, its own title strip") << false << MessageBox::TitleBar::OwnStrip;
    QTest::newRow("the question, the window system's title bar") << true << MessageBox::TitleBar::WindowSystem;
    QTest::newRow("the question, its own title strip") << true << MessageBox::TitleBar::OwnStrip;
}

// Neither title bar offers minimise or maximise; the question has no close
// box in either, an OK box has one in both, and the strip's closes the box.
void TestMessageBox::ownTitleStripShowsTheTitleAndNoOtherButtons()
{
    QFETCH(bool, question);
    QFETCH(MessageBox::TitleBar, titleBar);
    const bool strip = titleBar == MessageBox::TitleBar::OwnStrip;
    bool checked = false;
    BoxAnswerer boxes({question ? QMessageBox::No : QMessageBox::Ok});
    boxes.whileShown([&](QMessageBox *box) {
        const Qt::WindowFlags flags = box->windowFlags();
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Qt draws no title bar of its own on a frameless window; elsewhere
        // the window system is told which buttons to show.
        QCOMPARE(bool(flags & Qt::FramelessWindowHint), strip);
        if (!strip) {
            QVERIFY(flags & Qt::CustomizeWindowHint);
            QCOMPARE(bool(flags & Qt::WindowCloseButtonHint), !question);
        }
        auto *caption = box->findChild<QLabel *>(QStringLiteral("titleStripCaption"));
        QCOMPARE(caption != nullptr, strip);
        auto *close = box->findChild<QToolButton *>(QStringLiteral("titleStripClose"));
        if (close && close->isHidden())
            close = nullptr;
        QCOMPARE(close != nullptr, strip && !question);
        if (strip) {
            QCOMPARE(caption->text(), QStringLiteral("Error writing to file"));
            QVERIFY(caption->isVisible());
            // Nothing of the box lies under the strip.
            auto *strip = box->findChild<QWidget *>(QStringLiteral("titleStrip"));
            QVERIFY(strip);
            QCOMPARE(strip->width(), box->width());
            for (QAbstractButton *button : box->buttons())
                QVERIFY(button->mapTo(box, QPoint(0, 0)).y() > strip->geometry().bottom());
            QVERIFY(box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->geometry().top()
                    > strip->geometry().bottom());
        }
        if (close) {
            close->click();
            QVERIFY(!box->isVisible());
        }
        checked = true;
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Done"), QMessageBox::Critical,
                                         question ? MessageBox::Buttons::YesNo : MessageBox::Buttons::Ok,
                                         QStringLiteral("Error writing to file"), titleBar);
    QVERIFY(checked);
    QCOMPARE(result, question ? QMessageBox::No : QMessageBox::Ok);
}

void TestMessageBox::okBoxClosesWithEscape()
{
    bool checked = false;
    BoxAnswerer boxes;
    boxes.whileShown([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Dialvane"));
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        checked = true;
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!box->isVisible());
    });
    // The title and buttons are left to their defaults, which the callback checks: the title
    // Dialvane and a single OK button.
    const auto result = MessageBox::show(nullptr, QStringLiteral("Done"), QMessageBox::NoIcon);
    QVERIFY(checked);
    // With a single button, Qt takes that button as the one Escape stands for, so the result is
    // Ok.
    QCOMPARE(result, QMessageBox::Ok);
}

void TestMessageBox::boxesShareTheirPictures_data()
{
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<bool>("question");
    QTest::newRow("Data saved successfully: no icon") << QMessageBox::NoIcon << false;
    QTest::newRow("End of file!: warning") << QMessageBox::Warning << false;
    QTest::newRow("Error writing to file: critical") << QMessageBox::Critical << false;
    QTest::newRow("Confirm file delete: question") << QMessageBox::Question << true;
}

// Each picture a box draws goes into the pixmap cache under the picture's own
// key, and stays there after the box has gone. A box that decoded its icons
// anew each time added entries at every box until the cache was full.
void TestMessageBox::boxesShareTheirPictures()
{
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(bool, question);
    // What one box showed, as cache keys. Pixmaps or icons with equal keys share the same data, so
    // equal keys in two boxes mean that the picture was not made again.
    struct Pictures
    {
        qint64 icon = 0;
        QList<qint64> buttons;
    };
    QList<Pictures> seen;
    // One answer for each of the two boxes shown below, in order.
    BoxAnswerer boxes({question ? QMessageBox::No : QMessageBox::Ok, question ? QMessageBox::No : QMessageBox::Ok});
    boxes.whileShown([&](QMessageBox *box) {
        Pictures pictures;
        pictures.icon = box->iconPixmap().cacheKey();
        for (QAbstractButton *button : box->buttons()) {
            // Relies on the icon hint of DesktopButtonsStyle. Without icons the comparison of the
            // buttons' keys would prove nothing.
            QVERIFY(!button->icon().isNull());
            pictures.buttons.append(button->icon().cacheKey());
        }
        seen.append(pictures);
    });
    const auto buttons = question ? MessageBox::Buttons::YesNo : MessageBox::Buttons::Ok;
    MessageBox::show(nullptr, QStringLiteral("First"), icon, buttons);
    MessageBox::show(nullptr, QStringLiteral("Second"), icon, buttons);
    // Makes sure that the callback recorded both boxes before the list is indexed.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].icon, seen[0].icon);
    QCOMPARE(seen[1].buttons, seen[0].buttons);
}

QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"
