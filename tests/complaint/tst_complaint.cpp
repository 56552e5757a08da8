// SPDX-License-Identifier: MIT
#include "accessible.h"
#include "dialvane_app.h"
#include "frm_complain.h"
#include "frm_main.h"
#include "message_boxes.h"
#include "submit_places.h"
#include "twips.h"
#include "widgets.h"
#include "working_directory.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// Each of the three ways a move can reach the submit button.
enum class MoveKind { PointerOverButton, EventToButton, EventWithButtonHeld };

// Turns a control's pixel position back into twips so it can be compared with design places. With
// 15 twips to a pixel, x() = 104 gives 1560. The result is a double, so the expected values passed
// to QCOMPARE beside it are doubles too.
double leftInTwips(const QWidget *control)
{
    return Twips::fromPixels(control->x());
}

// The ways of closing the window.
enum class CloseBy { Click, AccessKey, Space, Return, KeypadEnter, CloseBox };

} // namespace

// Lets the enum travel in a test's data table, where addColumn() and QFETCH need a registered
// type. The macro has to stand at global scope, after the enum and before the first use, which is
// why it sits between the closed namespace and the class.
Q_DECLARE_METATYPE(MoveKind)
Q_DECLARE_METATYPE(CloseBy)

class TestComplaint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a function with its table by the _data suffix alone. Rename one without the
    // other and the test runs with no rows to fetch from.
    void nextLeftFollowsTheCycle_data();
    void nextLeftFollowsTheCycle();

    void controlsStandAtTheirDesignPlaces_data();
    void controlsStandAtTheirDesignPlaces();
    void windowHasItsCaptionSizeAndFrame();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();
    void openingPutsFocusInNameAndTabFollowsTheOrder();

    void everyMoveOverSubmitHopsOnce_data();
    void everyMoveOverSubmitHopsOnce();
    void pointerLeftOverTheButtonHopsAgainOnTheNextMove();

    void pressingSubmitDoesNothing_data();
    void pressingSubmitDoesNothing();
    void escapeDoesNotClose_data();
    void escapeDoesNotClose();

    void closingDiscardsTheWindowAndReopeningStartsFromTheDesign_data();
    void closingDiscardsTheWindowAndReopeningStartsFromTheDesign();
    void complainOnAnOpenWindowBringsItForward();

private:
    // Shows the complaint window, stores it in m_window and waits until it is active. Returns null
    // if no window came or it never became active, so callers wrap the call in QVERIFY.
    QWidget *openComplaint();
    // Finds a control of the open window by object name and by type. The result is null when the
    // window is gone, when no child has the name, or when the child is not a T.
    template <typename T>
    T *control(const char *name) const
    {
        return m_window ? m_window->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    void moveOver(QPushButton *button, MoveKind kind, int step);

    // Both raw pointers are owned here: made in init(), deleted and reset in cleanup().
    TestSupport::WorkingDirectory *m_dir = nullptr;
    DialvaneApp *m_app = nullptr;
    // Becomes null by itself when the window is destroyed. The closing test relies on that to see
    // that the window was really deleted and not just hidden.
    QPointer<QWidget> m_window;
};

void TestComplaint::initTestCase()
{
    // The program's own font, which the design's twips fit.
    DialvaneApp::applyDesignFont();
}

// The directory comes first, so that the application starts and works with it already in place.
void TestComplaint::init()
{
    m_dir = new TestSupport::WorkingDirectory;
    QVERIFY(m_dir->isValid());
    // Park the pointer off every window, so a test's first move is a real one.
    QCursor::setPos(0, 0);
    m_app = new DialvaneApp;
}

// Goes in the reverse order of init(): the application is torn down while its working directory
// still exists.
void TestComplaint::cleanup()
{
    delete m_app;
    m_app = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

QWidget *TestComplaint::openComplaint()
{
    m_window = m_app->windows().show(WindowKey::Complain);
    // Keyboard focus and access keys need an active window. QVERIFY cannot be used here because it
    // returns without a value, so failure is passed on as null.
    if (m_window && !QTest::qWaitForWindowActive(m_window))
        return nullptr;
    return m_window;
}

// Makes one move over the button in the chosen way. Steps 0 to 4 aim at (10,5), (11,6), (12,7),
// (13,5) and (14,6), all well inside a button of 97 by 25 pixels. The two event kinds skip the
// real pointer and go straight to the button; sendEvent() returns only after the event is handled,
// so the caller can check the new place at once.
void TestComplaint::moveOver(QPushButton *button, MoveKind kind, int step)
{
    // A point that differs from one move to the next, inside the button.
    const QPoint local(10 + step % 5, 5 + step % 3);
    switch (kind) {
    case MoveKind::PointerOverButton: QTest::mouseMove(button, local); break;
    case MoveKind::EventToButton:
    case MoveKind::EventWithButtonHeld: {
        const bool held = kind == MoveKind::EventWithButtonHeld;
        // A move event names no button as its cause, hence Qt::NoButton first. The buttons held
        // down during the move come in the argument after it, along with the modifiers.
        QMouseEvent move(QEvent::MouseMove, local, button->mapToGlobal(local), Qt::NoButton,
                         held ? Qt::LeftButton : Qt::NoButton, held ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(button, &move);
        break;
    }
    }
}

void TestComplaint::nextLeftFollowsTheCycle_data()
{
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("next");

    QTest::newRow("design place 1560 goes to 120") << 1560.0f << 120.0f;
    QTest::newRow("120 goes to 3000") << 120.0f << 3000.0f;
    QTest::newRow("3000 goes back to 1560") << 3000.0f << 1560.0f;
    QTest::newRow("a place between stays") << 2000.0f << 2000.0f;
    QTest::newRow("a hair right of 1560 stays")
        << std::nextafter(1560.0f, 2000.0f) << std::nextafter(1560.0f, 2000.0f);
    QTest::newRow("a hair left of 3000 stays") << std::nextafter(3000.0f, 0.0f) << std::nextafter(3000.0f, 0.0f);
    QTest::newRow("zero stays") << 0.0f << 0.0f;
    QTest::newRow("negative place stays") << -120.0f << -120.0f;
}

void TestComplaint::nextLeftFollowsTheCycle()
{
    QFETCH(float, left);
    QFETCH(float, next);
    QCOMPARE(SubmitPlaces::nextLeft(left), next);
}

// The rectangles hold x, y, width and height in twips. All are multiples of 15, so they turn into
// whole pixels: cmdSubmit at 1560, 1920 with size 1455 by 375 becomes 104, 128 and 97 by 25.
void TestComplaint::controlsStandAtTheirDesignPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");

    QTest::newRow("Label1") << "Label1"
                            << "QLabel"
                            << "Name:" << QRect(120, 240, 615, 255);
    QTest::newRow("Text1") << "Text1"
                           << "QLineEdit"
                           << "" << QRect(1080, 240, 3375, 285);
    QTest::newRow("Label2") << "Label2"
                            << "QLabel"
                            << "Complaint:" << QRect(120, 720, 735, 255);
    QTest::newRow("Text2") << "Text2"
                           << "QPlainTextEdit"
                           << "" << QRect(1080, 720, 3375, 975);
    QTest::newRow("cmdSubmit") << "cmdSubmit"
                               << "QPushButton"
                               << "Submit complaint" << QRect(1560, 1920, 1455, 375);
    QTest::newRow("cmdBack") << "cmdBack"
                             << "QPushButton"
                             << "<  &Back" << QRect(120, 2400, 855, 375);
}

void TestComplaint::controlsStandAtTheirDesignPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    QVERIFY(openComplaint());
    auto *widget = m_window->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // The class name is that of the most derived class with a Q_OBJECT macro, so a subclass that
    // declares one would fail here even though it is still a button or an edit box.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    // A direct child has its geometry in window coordinates. leftInTwips() and the pointer tests
    // depend on this, as they use x() without mapping it.
    QCOMPARE(widget->parentWidget(), m_window.data());
    QCOMPARE(widget->geometry(), Twips::toRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QVERIFY(widget->isVisible());
    QCOMPARE(widget->font(), m_window->font());

    QCOMPARE(TestSupport::shownText(widget), caption);
}

void TestComplaint::windowHasItsCaptionSizeAndFrame()
{
    QVERIFY(openComplaint());
    QCOMPARE(m_window->objectName(), QStringLiteral("frmComplain"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Enter your complaint"));
    QCOMPARE(m_window->size(), Twips::toSize(4680, 2895));
    QVERIFY(m_window->isWindow());
    QVERIFY(!m_window->parentWidget());
    QCOMPARE(m_window->windowModality(), Qt::NonModal);
    // Resizable: no fixed size was set.
    QVERIFY(m_window->minimumSize() != m_window->maximumSize());
    QVERIFY(!m_window->findChild<QMenuBar *>());

    // Centred when loaded; the frame's margins are only known once it is
    // shown, so allow for them.
    const QPoint screenCentre = m_window->screen()->availableGeometry().center();
    // The frame's extra width and height are the most the centre may be off, plus one pixel for
    // rounding. With no frame at all the margins are 0 and the centre may miss by a single pixel.
    const QSize margins = m_window->frameGeometry().size() - m_window->size();
    const QPoint offset = m_window->frameGeometry().center() - screenCentre;
    QVERIFY(qAbs(offset.x()) <= margins.width() + 1);
    QVERIFY(qAbs(offset.y()) <= margins.height() + 1);

    // The buddy link is what gives each edit box its accessible name from the label beside it.
    QCOMPARE(control<QLabel>("Label1")->buddy(), control<QLineEdit>("Text1"));
    QCOMPARE(control<QLabel>("Label2")->buddy(), control<QPlainTextEdit>("Text2"));
}

void TestComplaint::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("the window, a frame named by its caption")
        << "frmComplain" << QAccessible::Window << "Enter your complaint";
    QTest::newRow("the name box, named by its label") << "Text1" << QAccessible::EditableText << "Name:";
    QTest::newRow("the complaint box, named by its label") << "Text2" << QAccessible::EditableText << "Complaint:";
    QTest::newRow("Submit complaint") << "cmdSubmit" << QAccessible::Button << "Submit complaint";
    QTest::newRow("Back, without the access key's mark") << "cmdBack" << QAccessible::Button << "<  Back";
}

void TestComplaint::accessibleNamesAndRoles()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);

    QWidget *window = openComplaint();
    QVERIFY(window);
    const TestSupport::AccessibleFacts facts = TestSupport::accessibleFacts(window, name);
    QVERIFY(facts.found);
    QCOMPARE(facts.role, role);
    QCOMPARE(facts.name, accessibleName);
}

// Walks the whole focus ring: Text1, Text2, cmdSubmit, cmdBack and Text1 again. On the way it
// fills Text2 with far more than it can show.
void TestComplaint::openingPutsFocusInNameAndTabFollowsTheOrder()
{
    QVERIFY(openComplaint());
    auto *text1 = control<QLineEdit>("Text1");
    auto *text2 = control<QPlainTextEdit>("Text2");
    QCOMPARE(QApplication::focusWidget(), text1);

    // A long complaint wraps inside the box without growing scroll bars.
    QTest::keyClick(text1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), text2);
    // Twenty typed lines of 41 characters cannot fit in a box 65 pixels high, so a scroll bar that
    // is allowed to appear would be visible by the end.
    for (int line = 0; line < 20; ++line) {
        QTest::keyClicks(text2, QStringLiteral("it broke again and nobody called me back "));
        QTest::keyClick(text2, Qt::Key_Return);
    }
    QVERIFY(!text2->verticalScrollBar()->isVisible());
    QVERIFY(!text2->horizontalScrollBar()->isVisible());

    // Tab leaves the complaint box rather than typing into it.
    const QString before = text2->toPlainText();
    QTest::keyClick(text2, Qt::Key_Tab);
    QCOMPARE(text2->toPlainText(), before);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("cmdSubmit"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("cmdBack"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), text1);
}

void TestComplaint::everyMoveOverSubmitHopsOnce_data()
{
    QTest::addColumn<MoveKind>("kind");

    QTest::newRow("pointer moved onto the button") << MoveKind::PointerOverButton;
    QTest::newRow("move event sent to the button") << MoveKind::EventToButton;
    QTest::newRow("move with a mouse button and Shift held") << MoveKind::EventWithButtonHeld;
}

void TestComplaint::everyMoveOverSubmitHopsOnce()
{
    QFETCH(MoveKind, kind);

    QVERIFY(openComplaint());
    auto *submit = control<QPushButton>("cmdSubmit");
    QVERIFY(submit);
    const QList<QWidget *> others{control<QLabel>("Label1"), control<QLineEdit>("Text1"), control<QLabel>("Label2"),
                                  control<QPlainTextEdit>("Text2"), control<QPushButton>("cmdBack")};
    const QRect design = submit->geometry();

    // The button starts at 1560, so the first hop goes to 120. Five moves run once round the ring
    // and two places into the next round, which shows that the cycle repeats.
    const QList<double> expected{120, 3000, 1560, 120, 3000};
    for (int step = 0; step < expected.size(); ++step) {
        moveOver(submit, kind, step);
        QCOMPARE(leftInTwips(submit), expected[step]);
        QCOMPARE(submit->y(), design.y());
        QCOMPARE(submit->size(), design.size());
        // The furthest place ends at 3000 + 1455 = 4455 twips, inside the window's 4680. The
        // button's row spans 1920 to 2295, between the bottom of Text2 at 1695 and the top of
        // cmdBack at 2400.
        QVERIFY(m_window->rect().contains(submit->geometry()));
        for (QWidget *other : others)
            QVERIFY2(!other->geometry().intersects(submit->geometry()), qPrintable(other->objectName()));
    }
}

// Moves the pointer over the window instead of aiming at the button. At 104 pixels the button
// covers columns 104 to 200, and after the hop to 8 it covers 8 to 104, so column 104 lies under
// it both times. The second move therefore hops again, to 200, and leaves the pointer over bare
// window.
void TestComplaint::pointerLeftOverTheButtonHopsAgainOnTheNextMove()
{
    QVERIFY(openComplaint());
    auto *submit = control<QPushButton>("cmdSubmit");
    QVERIFY(submit);
    // The pixel column where the design place and the left place overlap.
    const int shared = Twips::toPixels(1560);
    const int y = submit->geometry().center().y();

    QTest::mouseMove(m_window, QPoint(shared, y));
    QCOMPARE(leftInTwips(submit), 120.0);
    QVERIFY(submit->geometry().contains(shared, y));

    QTest::mouseMove(m_window, QPoint(shared, y + 1));
    QCOMPARE(leftInTwips(submit), 3000.0);

    // Now the pointer is over the window, not the button: it stays.
    QTest::mouseMove(m_window, QPoint(shared, y + 2));
    QTest::mouseMove(m_window, QPoint(shared + 20, y));
    QCOMPARE(leftInTwips(submit), 3000.0);
}

void TestComplaint::pressingSubmitDoesNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("clicks");

    QTest::newRow("mouse click on the button") << 0 << 1;
    QTest::newRow("Space on the focused button") << int(Qt::Key_Space) << 1;
    QTest::newRow("Return on the focused button") << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter on the focused button") << int(Qt::Key_Enter) << 1;
}

// Key 0 stands for a mouse click. A click is a press and a release without a move, so the button
// must stay where it is. It still emits clicked() once, which shows that the press arrived and
// that nothing else came of it.
void TestComplaint::pressingSubmitDoesNothing()
{
    QFETCH(int, key);
    QFETCH(int, clicks);

    QVERIFY(openComplaint());
    auto *submit = control<QPushButton>("cmdSubmit");
    auto *text1 = control<QLineEdit>("Text1");
    auto *text2 = control<QPlainTextEdit>("Text2");
    text1->setText(QStringLiteral("Ada"));
    text2->setPlainText(QStringLiteral("The button runs away."));
    submit->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), submit);
    const QRect place = submit->geometry();

    QSignalSpy clicked(submit, &QPushButton::clicked);
    TestSupport::BoxAnswerer boxes;
    if (key == 0)
        QTest::mouseClick(submit, Qt::LeftButton);
    else
        QTest::keyClick(submit, Qt::Key(key));
    // The absence of a message box means something only after the answerer has looked for one at
    // least once.
    QTRY_VERIFY(boxes.looks() > 0);

    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(boxes.box().className, QString());
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_app->windows().window(WindowKey::Complain), m_window.data());
    QCOMPARE(text1->text(), QStringLiteral("Ada"));
    QCOMPARE(text2->toPlainText(), QStringLiteral("The button runs away."));
    QCOMPARE(submit->geometry(), place);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestComplaint::escapeDoesNotClose_data()
{
    QTest::addColumn<QString>("focused");

    QTest::newRow("focus in Text1") << "Text1";
    QTest::newRow("focus in Text2") << "Text2";
    QTest::newRow("focus on cmdSubmit") << "cmdSubmit";
    QTest::newRow("focus on cmdBack") << "cmdBack";
}

void TestComplaint::escapeDoesNotClose()
{
    QFETCH(QString, focused);

    QVERIFY(openComplaint());
    auto *target = m_window->findChild<QWidget *>(focused);
    QVERIFY(target);
    control<QLineEdit>("Text1")->setText(QStringLiteral("Ada"));
    target->setFocus(Qt::TabFocusReason);

    QTest::keyClick(target, Qt::Key_Escape);
    // Lets the event loop run for a moment, so that a close or deletion queued by the key would
    // have taken effect before the checks.
    QTest::qWait(20);

    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_app->windows().window(WindowKey::Complain), m_window.data());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("Ada"));
}

void TestComplaint::closingDiscardsTheWindowAndReopeningStartsFromTheDesign_data()
{
    QTest::addColumn<CloseBy>("how");

    QTest::newRow("Back clicked") << CloseBy::Click;
    QTest::newRow("Back by its access key Alt+B") << CloseBy::AccessKey;
    QTest::newRow("Back by Space") << CloseBy::Space;
    QTest::newRow("Back by Enter") << CloseBy::Return;
    QTest::newRow("Back by the keypad's Enter") << CloseBy::KeypadEnter;
    QTest::newRow("the close box") << CloseBy::CloseBox;
}

// Leaves text in both boxes and the button at 120, closes the window in the given way and opens it
// again. Empty boxes, the button back at 1560 and the focus in Text1 then prove a new window and
// not the old one shown again.
void TestComplaint::closingDiscardsTheWindowAndReopeningStartsFromTheDesign()
{
    QFETCH(CloseBy, how);

    QVERIFY(openComplaint());
    control<QLineEdit>("Text1")->setText(QStringLiteral("Ada"));
    control<QPlainTextEdit>("Text2")->setPlainText(QStringLiteral("Nobody listens."));
    moveOver(control<QPushButton>("cmdSubmit"), MoveKind::EventToButton, 0);
    QCOMPARE(leftInTwips(control<QPushButton>("cmdSubmit")), 120.0);

    auto *back = control<QPushButton>("cmdBack");
    if (how == CloseBy::Click) {
        QTest::mouseClick(back, Qt::LeftButton);
    } else if (how == CloseBy::AccessKey) {
        // Sent to Text1 and not to cmdBack, since an access key has to work while the focus is
        // elsewhere.
        QTest::keyClick(control<QLineEdit>("Text1"), Qt::Key_B, Qt::AltModifier);
    } else if (how == CloseBy::Space || how == CloseBy::Return || how == CloseBy::KeypadEnter) {
        back->setFocus(Qt::TabFocusReason);
        const Qt::Key key = how == CloseBy::Space    ? Qt::Key_Space
                            : how == CloseBy::Return ? Qt::Key_Return
                                                     : Qt::Key_Enter;
        QTest::keyClick(back, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    } else {
        QVERIFY(m_window->close());
    }
    // Deletion may wait for the event loop, so the null pointer is polled for. Only then is the
    // application asked whether it still lists the window.
    QTRY_VERIFY(!m_window);
    QVERIFY(!m_app->windows().window(WindowKey::Complain));

    QVERIFY(openComplaint());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QString());
    QCOMPARE(control<QPlainTextEdit>("Text2")->toPlainText(), QString());
    QCOMPARE(leftInTwips(control<QPushButton>("cmdSubmit")), 1560.0);
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>("Text1"));
}

// Opens the window from the main window's menu, changes its text and moves its button, and then
// asks for it again from behind. The same object must come forward with those changes still in it.
void TestComplaint::complainOnAnOpenWindowBringsItForward()
{
    auto *main = qobject_cast<frmMain *>(m_app->start());
    QVERIFY(main);
    QVERIFY(QTest::qWaitForWindowActive(main));
    auto *complain = main->findChild<QAction *>(QStringLiteral("ComplainCommand"));
    QVERIFY(complain);

    complain->trigger();
    // The window was not opened through openComplaint(), so m_window is set by hand; control()
    // looks nowhere else.
    m_window = m_app->windows().window(WindowKey::Complain);
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    control<QLineEdit>("Text1")->setText(QStringLiteral("Ada"));
    control<QPlainTextEdit>("Text2")->setPlainText(QStringLiteral("Still broken."));
    moveOver(control<QPushButton>("cmdSubmit"), MoveKind::EventToButton, 0);

    // The main window stays usable while the complaint window is open.
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QVERIFY(main->isEnabled());

    complain->trigger();
    QCOMPARE(m_app->windows().window(WindowKey::Complain), m_window.data());
    QTRY_COMPARE(QApplication::activeWindow(), m_window.data());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("Ada"));
    QCOMPARE(control<QPlainTextEdit>("Text2")->toPlainText(), QStringLiteral("Still broken."));
    QCOMPARE(leftInTwips(control<QPushButton>("cmdSubmit")), 120.0);

    // Counts the visible complaint windows among all top-level widgets, which would reveal a
    // second one that the application's own lookup does not return.
    int complaintWindows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        complaintWindows += qobject_cast<frmComplain *>(top) && top->isVisible() ? 1 : 0;
    QCOMPARE(complaintWindows, 1);
}

QTEST_MAIN(TestComplaint)
#include "tst_complaint.moc"
