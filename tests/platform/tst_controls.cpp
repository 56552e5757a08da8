// SPDX-License-Identifier: MIT
#include "controls.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// The control builders' desktop keys: Enter presses the focused button, and
// an Alt chord that no access key takes types nothing.
class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void enterPressesTheFocusedButtonOnly_data();
    void enterPressesTheFocusedButtonOnly();
    void altChordsTypeNothingButAccessKeysWork_data();
    void altChordsTypeNothingButAccessKeysWork();
};

void TestControls::enterPressesTheFocusedButtonOnly_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("onButton");
    // The exact number of clicks expected, so a key that pressed the button twice would fail too.
    QTest::addColumn<int>("clicks");
    QTest::newRow("Enter on the button presses it") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << 1;
    QTest::newRow("keypad Enter on the button presses it")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << 1;
    QTest::newRow("Space on the button still presses it")
        << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true << 1;
    QTest::newRow("Ctrl+Enter on the button presses nothing")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0;
    QTest::newRow("Enter in a box presses no button: there is no default button")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << 0;
    QTest::newRow("keypad Enter in a box presses no button")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << 0;
}

void TestControls::enterPressesTheFocusedButtonOnly()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, onButton);
    QFETCH(int, clicks);
    QWidget window;
    QPushButton *button = Controls::button(&window, "button", QStringLiteral("Press"), 120, 120, 1215, 375);
    auto *box = Controls::place<QLineEdit>(&window, "box", 120, 600, 1215, 285);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy starts after the window is up, so it counts what the key does and nothing from the
    // set-up.
    QSignalSpy clicked(button, &QPushButton::clicked);
    QWidget *target = onButton ? static_cast<QWidget *>(button) : box;
    target->setFocus(Qt::TabFocusReason);
    // Focus depends on the window becoming active, which the platform reports through events, so
    // it is waited for before the key is sent.
    QTRY_VERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key(key), modifiers);
    QCOMPARE(clicked.count(), clicks);
    // Qt lets Enter press a default or auto-default button from elsewhere in a dialog. With both
    // off, a click on Enter can come only from the focused button's own key handling.
    QVERIFY(!button->isDefault() && !button->autoDefault());
}

void TestControls::altChordsTypeNothingButAccessKeysWork_data()
{
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The box's whole text after the key. It starts empty, so an empty string means that the chord
    // typed nothing.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("clicks");
    const Qt::KeyboardModifiers alt(Qt::AltModifier);
    QTest::newRow("Alt+C in a line types nothing") << false << int(Qt::Key_C) << alt << "" << 0;
    QTest::newRow("Alt+Shift+C in a line types nothing")
        << false << int(Qt::Key_C) << (alt | Qt::ShiftModifier) << "" << 0;
    QTest::newRow("Alt+7 in a multi-line box types nothing") << true << int(Qt::Key_7) << alt << "" << 0;
    // The counterpart of the rows above: swallowing Alt chords in the box must not also swallow
    // the shortcut of the button labelled &Press.
    QTest::newRow("Alt+P, the access key, still presses its button") << false << int(Qt::Key_P) << alt << "" << 1;
    QTest::newRow("Alt+P in a multi-line box presses the button too") << true << int(Qt::Key_P) << alt << "" << 1;
    QTest::newRow("C alone types c") << false << int(Qt::Key_C) << Qt::KeyboardModifiers() << "c" << 0;
    QTest::newRow("C alone types c in a multi-line box")
        << true << int(Qt::Key_C) << Qt::KeyboardModifiers() << "c" << 0;
}

void TestControls::altChordsTypeNothingButAccessKeysWork()
{
    QFETCH(bool, multiLine);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, typed);
    QFETCH(int, clicks);
    QWidget window;
    QPushButton *button = Controls::button(&window, "button", QStringLiteral("&Press"), 120, 120, 1215, 375);
    QWidget *box = nullptr;
    if (multiLine) {
        // The multi-line builder is used as it comes, with no further call, so these rows test
        // what it sets up by itself.
        box = Controls::multiLine(&window, "box", 120, 600, 2775, 735);
    } else {
        auto *line = Controls::place<QLineEdit>(&window, "box", 120, 600, 2775, 285);
        // A line edit made by place() gets the Alt handling through this separate call, unlike the
        // multi-line box above.
        Controls::typeNothingOnAlt(line);
        box = line;
    }
    window.show();
    // Being exposed is not enough here: Qt matches a button's access key only in the active
    // window, so the Alt+P rows would fail in an inactive one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(box->hasFocus());
    // An access key presses the button at once and lets it go a moment later.
    QSignalSpy clicked(button, &QPushButton::pressed);

    // QTest works out the typed text from the key code and gives a lower-case letter when Shift is
    // not held, which is why the C rows expect a small c.
    QTest::keyClick(box, Qt::Key(key), modifiers);
    // The casts follow the same flag that chose the widget above, so each branch reads the type
    // that was really built.
    const QString text =
        multiLine ? static_cast<QPlainTextEdit *>(box)->toPlainText() : static_cast<QLineEdit *>(box)->text();
    QCOMPARE(text, typed);
    QCOMPARE(clicked.count(), clicks);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
