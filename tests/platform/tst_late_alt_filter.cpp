// SPDX-License-Identifier: MIT
#include "late_alt_filter.h"
#include "text_box_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

// A menu opened by an access key stays open when that key's Alt press comes
// late, after the menu (as Qt 6.4 delivers it when a screen reader answers
// late), and an Alt pressed in an open menu still closes it.
class TestLateAltFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lateAltKeepsTheMenuOpen_data();
    void lateAltKeepsTheMenuOpen();
};

void TestLateAltFilter::initTestCase()
{
    QApplication::setStyle(new TextBoxStyle);
}

namespace {

void send(QObject *to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(to, &event);
}

// Alt's press as Qt first looks it up as a shortcut, before delivering it.
void lookUpAlt(QWidget *focused)
{
    send(focused, QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
}

void pressAlt(QWidget *to)
{
    send(to, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    send(to, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
}

} // namespace

void TestLateAltFilter::lateAltKeepsTheMenuOpen_data()
{
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("open");
    // The fault the filter is for: the toolkit closes the menu.
    QTest::newRow("late Alt, no filter: the menu closes") << false << true << false;
    QTest::newRow("late Alt: the menu stays open") << true << true << true;
    QTest::newRow("Alt delivered before the menu, then Alt in it: it closes") << true << false << false;
}

void TestLateAltFilter::lateAltKeepsTheMenuOpen()
{
    QFETCH(bool, filtered);
    QFETCH(bool, late);
    QFETCH(bool, open);

    LateAltFilter filter;
    if (filtered)
        qApp->installEventFilter(&filter);
    QMainWindow window;
    auto *box = new QLineEdit(&window);
    window.setCentralWidget(box);
    QMenu *edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Show time"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();

    lookUpAlt(box);
    if (!late)
        pressAlt(box);
    // Alt+E, looked up at once, opens the menu.
    window.menuBar()->setActiveAction(edit->menuAction());
    QTRY_VERIFY(edit->isVisible());
    if (!late)
        lookUpAlt(edit);
    pressAlt(edit);
    QCoreApplication::processEvents();
    QCOMPARE(edit->isVisible(), open);
}

QTEST_MAIN(TestLateAltFilter)
#include "tst_late_alt_filter.moc"
