// SPDX-License-Identifier: MIT
#include "data_file.h"
#include "data_file_detail.h"
#include "dialvane_app.h"
#include "files.h"
#include "message_boxes.h"
#include "window_registry.h"
#include "working_directory.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

// The registry's own cases need keys of no particular window: Probe is the
// one they define (in the program's wiring it stands in for the About window,
// which those cases never show), Undefined one they leave alone.
constexpr WindowKey Probe = WindowKey::About;
constexpr WindowKey Undefined = WindowKey::Complain;

// A window whose contents show whether it was loaded afresh.
class ProbeWindow : public QWidget
{
public:
    // The factory in init() passes a number that rises with each window built, so serial 2 proves
    // a second window was made even if it reuses the first one's address. The line edit starts
    // empty, so text in it shows that contents survived.
    explicit ProbeWindow(int serial) : serial(serial)
    {
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit"));
    }
    int serial;
    QLineEdit *edit;
};

namespace {

// The program's own event loop until it exits; one that never does ends
// after 5 s with status 3, so the case fails instead of hanging.
int runEventLoop()
{
    // Being local, the watchdog dies when exec() returns and cannot fire into a later case's loop.
    // Callers compare the result with 0, so a timeout's 3 fails them.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    watchdog.start(5000);
    return QCoreApplication::exec();
}

// The presses and releases of Alt and A that reach a window, and which
// window got each.
class KeySpy : public QObject
{
public:
    KeySpy() { qApp->installEventFilter(this); }
    ~KeySpy() override { qApp->removeEventFilter(this); }
    KeySpy(const KeySpy &) = delete;
    KeySpy &operator=(const KeySpy &) = delete;

    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool press = event->type() == QEvent::KeyPress;
        if (!widget || (!press && event->type() != QEvent::KeyRelease))
            return false;
        // A key goes to the window's focus widget first, then up its parents.
        QWidget *first = widget->window()->focusWidget() ? widget->window()->focusWidget() : widget->window();
        if (widget != first)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Alt && key != Qt::Key_A)
            return false;
        seen.append(QStringLiteral("%1: %2 %3")
                        .arg(dynamic_cast<ProbeWindow *>(widget->window()) ? QStringLiteral("new window")
                                                                           : QStringLiteral("opener"),
                             press ? QStringLiteral("press") : QStringLiteral("release"),
                             key == Qt::Key_Alt ? QStringLiteral("Alt") : QStringLiteral("A")));
        return false;
    }
};

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showLoadsOnceAndRaisesAfterwards();
    void unloadDiscardsContents();
    void reloadAlwaysGivesAFreshWindow();
    void closingTheWindowUnloadsIt();
    void showingFromTheClosingWindowsOwnHandlerLoadsAfresh();
    void unknownWindowShowsNothing();
    void destroyAllRunsNoCloseHandling();
    void keysTypedWhileItOpensGoToTheNewWindow();

    void startShowsTheEntryWindowWithFocusInCompany();
    void exitLeavesTheEventLoopWithStatusZero();
    void exitStopsTicksAlreadyDue();
    void programRunsWhileAnyWindowIsOpen();
    void closeAskedWhileSubmitWaitsForTheLock_data();
    void closeAskedWhileSubmitWaitsForTheLock();
    void closeAskedWhileTheBrowserWaitsForTheLock_data();
    void closeAskedWhileTheBrowserWaitsForTheLock();
    void browsersLoadFailureStandsOverTheMainWindow();
    void everyCaptionFitsItsLabel_data();
    void everyCaptionFitsItsLabel();

private:
    WindowRegistry *registry = nullptr;
    int created = 0;
    TestSupport::WorkingDirectory *dir = nullptr;
};

void TestApp::init()
{
    dir = new TestSupport::WorkingDirectory;
    // A failed QVERIFY returns from init() at once. The registry pointer is then still null,
    // because cleanup() resets it after each case.
    QVERIFY(dir->isValid());
    created = 0;
    registry = new WindowRegistry;
    // The increment comes before the use, so the first window has serial 1 and created equals the
    // number of windows built so far.
    registry->define(Probe, [this] { return new ProbeWindow(++created); });
}

void TestApp::cleanup()
{
    delete registry;
    registry = nullptr;
    delete dir;
    dir = nullptr;
}

void TestApp::showLoadsOnceAndRaisesAfterwards()
{
    // The cast holds because the factory that init() defines for Probe returns a ProbeWindow.
    auto *first = static_cast<ProbeWindow *>(registry->show(Probe));
    QVERIFY(first);
    first->edit->setText(QStringLiteral("typed"));
    QWidget *again = registry->show(Probe);
    QCOMPARE(again, first);
    QCOMPARE(created, 1);
    QCOMPARE(first->edit->text(), QStringLiteral("typed"));
    QVERIFY(first->isVisible());
    QVERIFY(!first->parentWidget());
}

void TestApp::unloadDiscardsContents()
{
    // QPointer turns null when the widget is destroyed, which a raw pointer could not show.
    QPointer<QWidget> first = registry->show(Probe);
    static_cast<ProbeWindow *>(first.data())->edit->setText(QStringLiteral("typed"));
    registry->unload(Probe);
    QVERIFY(!registry->window(Probe));
    // The registry must forget the window at once, but the widget itself may go later: QTRY_VERIFY
    // keeps running events until the pointer is null or its timeout passes.
    QTRY_VERIFY(first.isNull());

    auto *second = static_cast<ProbeWindow *>(registry->show(Probe));
    QCOMPARE(second->serial, 2);
    QVERIFY(second->edit->text().isEmpty());
}

void TestApp::reloadAlwaysGivesAFreshWindow()
{
    // Nothing is loaded yet, so this also covers reload() as a first load, giving serial 1; the
    // next call must replace that window and give 2.
    auto *first = static_cast<ProbeWindow *>(registry->reload(Probe));
    QCOMPARE(first->serial, 1);
    auto *second = static_cast<ProbeWindow *>(registry->reload(Probe));
    QCOMPARE(second->serial, 2);
    QCOMPARE(registry->window(Probe), second);
    // The replaced window is still read here, with no return to the event loop in between, so it
    // must be hidden by reload() but not yet deleted.
    QVERIFY(!first->isVisible());
}

void TestApp::closingTheWindowUnloadsIt()
{
    QPointer<QWidget> first = registry->show(Probe);
    QVERIFY(first->close());
    QVERIFY(!registry->window(Probe));
    QTRY_VERIFY(first.isNull());
    auto *second = static_cast<ProbeWindow *>(registry->show(Probe));
    QCOMPARE(second->serial, 2);
}

void TestApp::showingFromTheClosingWindowsOwnHandlerLoadsAfresh()
{
    // As Delete all does: the window unloads itself and asks to be shown again.
    auto *first = static_cast<ProbeWindow *>(registry->show(Probe));
    ProbeWindow *second = nullptr;
    // The lambda runs inside keyClick(), while the locals it captures still exist. It goes on
    // after close() within a signal from the window's own child, so the window must outlive the
    // handler, while show() must already treat it as gone and build serial 2.
    connect(first->edit, &QLineEdit::returnPressed, first, [&] {
        first->close();
        second = static_cast<ProbeWindow *>(registry->show(Probe));
    });
    first->edit->setFocus();
    QTest::keyClick(first->edit, Qt::Key_Return);
    QVERIFY(second);
    QCOMPARE(second->serial, 2);
    QVERIFY(second->isVisible());
}

void TestApp::unknownWindowShowsNothing()
{
    QVERIFY(!registry->show(Undefined));
    QCOMPARE(created, 0);
}

void TestApp::destroyAllRunsNoCloseHandling()
{
    // The flag lives outside the widget, so it can still be read once the window has been
    // destroyed.
    class Guarded : public QWidget
    {
    public:
        explicit Guarded(bool *closed) : closed(closed) {}
        void closeEvent(QCloseEvent *) override { *closed = true; }
        bool *closed;
    };
    bool closed = false;
    registry->define(Probe, [&closed] { return new Guarded(&closed); });
    QPointer<QWidget> window = registry->show(Probe);
    registry->destroyAll();
    // No events run between destroyAll() and this check, so the widget has to be deleted inside
    // the call, unlike after unload().
    QVERIFY(window.isNull());
    QVERIFY(!closed);
}

// Alt+V opens a window from another one's access key, and the keys typed
// before the new window is active are held and typed into it; but not the
// Alt let go after the V, which belongs to the opener's access key: let go
// in either window, it can reach the opener's menu bar, which watches the
// whole program from an Alt press on, as the end of a lone Alt.
void TestApp::keysTypedWhileItOpensGoToTheNewWindow()
{
    QMainWindow opener;
    opener.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"));
    auto *box = new QLineEdit(&opener);
    opener.setCentralWidget(box);
    QPointer<ProbeWindow> shown;
    KeySpy keys; // before the registry's own filter, so it sees only what that lets through
    auto *open = new QAction(&opener);
    open->setShortcut(QKeySequence(Qt::ALT | Qt::Key_V));
    opener.addAction(open);
    connect(open, &QAction::triggered, this, [&] {
        shown = static_cast<ProbeWindow *>(registry->show(Probe));
        keys.seen.clear();
    });
    opener.show();
    QVERIFY(QTest::qWaitForWindowActive(&opener));
    box->setFocus();

    QTest::keyPress(box, Qt::Key_V, Qt::AltModifier);
    QVERIFY(shown);
    QTest::keyRelease(box, Qt::Key_V, Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_A);
    QVERIFY(QTest::qWaitForWindowActive(shown));
    QTRY_COMPARE(shown->edit->text(), QStringLiteral("a"));
    const QStringList expected{QStringLiteral("new window: press A"), QStringLiteral("new window: release A")};
    QCOMPARE(keys.seen, expected);
    QCOMPARE(box->text(), QString());
}

void TestApp::startShowsTheEntryWindowWithFocusInCompany()
{
    DialvaneApp app([] { return std::time_t(0); });
    QWidget *main = app.start();
    QVERIFY(main);
    QCOMPARE(main->objectName(), QStringLiteral("frmMain"));
    QCOMPARE(main->windowTitle(), QStringLiteral("Dialvane"));
    main->activateWindow();
    // focusWidget() reports a widget only while one of the application's windows is active, so
    // activation has to be awaited first.
    QVERIFY(QTest::qWaitForWindowActive(main));
    QCOMPARE(QApplication::focusWidget(), main->findChild<QWidget *>(QStringLiteral("cboCompany")));
    QCOMPARE(app.start(), main);
}

void TestApp::exitLeavesTheEventLoopWithStatusZero()
{
    DialvaneApp app([] { return std::time_t(0); });
    app.start();
    bool tickedAfterExit = false;
    // The zero timer makes exitNow() run inside the event loop started below, not before it.
    QTimer::singleShot(0, &app, [&] {
        app.exitNow();
        // Queued behind the exit: must never run.
        QTimer::singleShot(0, &app, [&] { tickedAfterExit = true; });
    });
    const int status = runEventLoop();
    QCOMPARE(status, 0);
    QVERIFY(!tickedAfterExit);
    // Windows are torn down before the file check, so a file written during teardown would be
    // caught too.
    app.windows().destroyAll();
    QVERIFY(!QFile::exists(QStringLiteral("PrevCallers.dat")));
}

void TestApp::exitStopsTicksAlreadyDue()
{
    // Ticks of an open window that are due in the same pass of the event loop
    // as Exit must not run either.
    DialvaneApp app([] { return std::time_t(0); });
    app.windows().define(Probe, [] {
        auto *window = new QWidget;
        // Zero-interval timers are due on each pass of the loop; with twenty of them, some are
        // likely to be pending when the exit runs.
        for (int i = 0; i < 20; ++i) {
            auto *timer = new QTimer(window);
            timer->setObjectName(QStringLiteral("ticker"));
            timer->setInterval(0);
            timer->start();
        }
        return window;
    });
    app.start();
    QWidget *ticking = app.windows().show(Probe);
    int ticksAfterExit = 0;
    bool exited = false;
    for (QTimer *timer : ticking->findChildren<QTimer *>(QStringLiteral("ticker"))) {
        connect(timer, &QTimer::timeout, this, [&] {
            if (exited)
                ++ticksAfterExit;
        });
    }
    QTimer::singleShot(20, &app, [&] {
        // Set before exitNow(), so a tick delivered during that call counts as well.
        exited = true;
        app.exitNow();
    });
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(ticksAfterExit, 0);
    app.windows().destroyAll();
}

void TestApp::programRunsWhileAnyWindowIsOpen()
{
    // Closing the entry window while another window is open keeps the program going.
    QVERIFY(QApplication::quitOnLastWindowClosed());
    DialvaneApp app([] { return std::time_t(0); });
    app.windows().define(Probe, [] { return new ProbeWindow(0); });
    QWidget *main = app.start();
    QWidget *other = app.windows().show(Probe);
    bool quit = false;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { quit = true; });
    QTimer::singleShot(0, main, [main] { main->close(); });
    QTimer::singleShot(50, other, [&] {
        QVERIFY(!quit);
        other->close();
    });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(quit);
}

void TestApp::closeAskedWhileSubmitWaitsForTheLock_data()
{
    QTest::addColumn<bool>("otherLetsGo");
    QTest::newRow("stored: the window goes once the box is answered") << true;
    QTest::newRow("not stored: the window stays with the call") << false;
}

void TestApp::closeAskedWhileSubmitWaitsForTheLock()
{
    QFETCH(bool, otherLetsGo);
    QVERIFY(TestSupport::writeFileBytes(PhoneData::DataFileName, QByteArray()));
    // Another copy's lock: an open file description of this process stands for it.
    int other = ::open(QFile::encodeName(PhoneData::DataFileName).constData(), O_RDWR | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    QVERIFY(other >= 0 && ::fcntl(other, F_OFD_SETLK, &lock) == 0);
    const auto letGo = [&other] {
        if (other >= 0)
            ::close(other);
        other = -1;
    };
    const auto restore = qScopeGuard([&letGo] {
        letGo();
        PhoneData::detail::setLockWait(std::chrono::milliseconds(5000));
    });
    // Far longer than the case may take when the other copy lets go.
    PhoneData::detail::setLockWait(otherLetsGo ? std::chrono::milliseconds(120000) : std::chrono::milliseconds(300));

    DialvaneApp app([] { return std::time_t(0); });
    QWidget *main = app.start();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    auto *company = main->findChild<QLineEdit *>(QStringLiteral("cboCompany"));
    QVERIFY(company);
    company->setText(QStringLiteral("Held Co"));

    bool asked = false;
    bool goneWhileWaiting = false;
    QTimer::singleShot(20, main, [&] {
        // To the window, as the window system's close request comes.
        QCloseEvent request;
        QCoreApplication::sendEvent(main->windowHandle(), &request);
        asked = true;
        goneWhileWaiting = !main->isVisible();
        if (otherLetsGo)
            letGo();
    });
    bool shownUnderTheBox = false;
    TestSupport::BoxAnswerer boxes;
    boxes.whileShown([&](QMessageBox *) { shownUnderTheBox = main->isVisible(); });
    QPointer<QWidget> window(main);
    main->findChild<QPushButton *>(QStringLiteral("cmdSubmit"))->click();

    QVERIFY(asked);
    QVERIFY(!goneWhileWaiting);
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(shownUnderTheBox);
    if (otherLetsGo) {
        QCOMPARE(boxes.box().text, QStringLiteral("Data saved successfully"));
        QVERIFY(TestSupport::fileBytes(PhoneData::DataFileName).startsWith("Held Co "));
        QTRY_VERIFY(window.isNull());
        QCOMPARE(app.windows().window(WindowKey::Main), nullptr);
    } else {
        QCOMPARE(boxes.box().title, QStringLiteral("Error writing to file"));
        QCOMPARE(TestSupport::fileBytes(PhoneData::DataFileName), QByteArray());
        QVERIFY(main->isVisible());
        QCOMPARE(app.windows().window(WindowKey::Main), main);
        QCOMPARE(company->text(), QStringLiteral("Held Co"));
    }
    app.windows().destroyAll();
}

namespace {

// Another copy's lock on the data file: an open file description of this
// process stands for it.
class OtherCopysLock
{
public:
    bool take()
    {
        m_fd = ::open(QFile::encodeName(PhoneData::DataFileName).constData(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
    }
    void letGo()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    OtherCopysLock() = default;
    ~OtherCopysLock() { letGo(); }
    OtherCopysLock(const OtherCopysLock &) = delete;
    OtherCopysLock &operator=(const OtherCopysLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace

void TestApp::closeAskedWhileTheBrowserWaitsForTheLock_data()
{
    // The button clicked in the browser, or none for the browser's opening
    // read, during which only the main window is there to be closed.
    QTest::addColumn<QString>("button");
    // Whether the main window is asked to close, not the browser.
    QTest::addColumn<bool>("closesMain");
    QTest::newRow("Next: record 1 written back") << QStringLiteral("cmdNext") << false;
    QTest::newRow("Back: record 2 written back") << QStringLiteral("cmdBack") << false;
    QTest::newRow("Delete all: the records deleted") << QStringLiteral("cmdDeleteAll") << false;
    QTest::newRow("opening read: the main window closes, the browser opens") << QString() << true;
    QTest::newRow("Next: the main window closes, the browser turns") << QStringLiteral("cmdNext") << true;
}

void TestApp::closeAskedWhileTheBrowserWaitsForTheLock()
{
    QFETCH(QString, button);
    QFETCH(bool, closesMain);
    // Leading spaces, which a write-back drops: the file shows which record was written back.
    const QByteArray calls = TestSupport::callRecord({"  One Co"}) + TestSupport::callRecord({"  Two Co"})
                             + TestSupport::callRecord({"Three Co"}) + TestSupport::callRecord({});
    QVERIFY(TestSupport::writeFileBytes(PhoneData::DataFileName, calls));
    const auto restore = qScopeGuard([] { PhoneData::detail::setLockWait(std::chrono::milliseconds(5000)); });
    // Far longer than the case may take, since the other copy lets go.
    PhoneData::detail::setLockWait(std::chrono::milliseconds(120000));

    DialvaneApp app([] { return std::time_t(0); });
    QWidget *main = app.start();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    auto *viewRecords = main->findChild<QPushButton *>(QStringLiteral("cmdViewRecords"));
    QWidget *browser = nullptr;
    if (!button.isEmpty()) {
        viewRecords->click();
        browser = app.windows().window(WindowKey::Records);
        QVERIFY(browser && QTest::qWaitForWindowExposed(browser));
        if (button == QLatin1String("cmdBack"))
            browser->findChild<QPushButton *>(QStringLiteral("cmdNext"))->click();
    }
    QWidget *closing = closesMain ? main : browser;
    QPointer<QWidget> closingWindow(closing);

    OtherCopysLock other;
    QVERIFY(other.take());
    bool asked = false;
    bool goneWhileWaiting = false;
    const auto askToClose = [&] {
        // To the window, as the window system's close request comes.
        QCloseEvent request;
        QCoreApplication::sendEvent(closing->windowHandle(), &request);
        asked = true;
        goneWhileWaiting = closingWindow.isNull() || !closing->isVisible();
        other.letGo();
    };
    TestSupport::BoxAnswerer boxes({QMessageBox::Yes});
    // Named first: clang-format 14 and 19 break a lambda among arguments differently.
    const auto askOnceAnswered = [&](QMessageBox *question) {
        const auto askSoon = [&] { QTimer::singleShot(20, main, askToClose); };
        connect(question, &QDialog::finished, main, askSoon);
    };
    if (button == QLatin1String("cmdDeleteAll"))
        boxes.whileShown(askOnceAnswered); // during the deletion's wait
    else
        QTimer::singleShot(20, main, askToClose);
    (button.isEmpty() ? viewRecords : browser->findChild<QPushButton *>(button))->click();

    QVERIFY(asked);
    // Only a window whose own handler waits holds its close back; the main
    // window runs none of the browser's operations.
    QCOMPARE(goneWhileWaiting, closesMain && !button.isEmpty());
    QTRY_VERIFY(closingWindow.isNull());
    const QByteArray stored = TestSupport::fileBytes(PhoneData::DataFileName);
    if (button == QLatin1String("cmdDeleteAll")) {
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(stored.isEmpty() || stored == TestSupport::MissingFile, stored.left(40).constData());
        QCOMPARE(app.windows().window(WindowKey::Records), nullptr);
    } else if (button.isEmpty()) {
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(stored, calls);
    } else {
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(app.windows().window(WindowKey::Main), closesMain ? nullptr : main);
        const qsizetype written = button == QLatin1String("cmdBack") ? 1 : 0;
        QVERIFY(stored.mid(written * PhoneData::RecordLength).startsWith(written ? "Two Co " : "One Co "));
    }
    if (closesMain) {
        // The browser stays after the main window, at the record it went to.
        browser = app.windows().window(WindowKey::Records);
        QVERIFY(browser && browser->isVisible());
        QCOMPARE(browser->findChild<QPlainTextEdit *>(QStringLiteral("cboCompany"))->toPlainText(),
                 button.isEmpty() ? QStringLiteral("One Co") : QStringLiteral("Two Co"));
    }
    app.windows().destroyAll();
}

// The browser's load runs before the browser is on screen; its box must
// still belong to a window, or the compositor places it anywhere.
void TestApp::browsersLoadFailureStandsOverTheMainWindow()
{
    DialvaneApp app([] { return std::time_t(0); });
    QWidget *main = app.start();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // A data file that cannot be opened: a folder in its place.
    QVERIFY(QDir().mkdir(QStringLiteral("PrevCallers.dat")));
    QWidget *owner = nullptr;
    QWindow *transientFor = nullptr;
    TestSupport::BoxAnswerer boxes;
    boxes.whileShown([&](QMessageBox *box) {
        owner = box->parentWidget();
        transientFor = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
    });
    auto *viewRecords = main->findChild<QPushButton *>(QStringLiteral("cmdViewRecords"));
    QVERIFY(viewRecords);
    viewRecords->click();
    QVERIFY(boxes.box().ran);
    QVERIFY2(boxes.box().text.contains(QStringLiteral("could not be opened or created")),
             qPrintable(boxes.box().text));
    QCOMPARE(owner, main);
    QCOMPARE(transientFor, main->windowHandle());
    app.windows().destroyAll();
}

void TestApp::everyCaptionFitsItsLabel_data()
{
    QTest::addColumn<WindowKey>("window");
    QTest::newRow("call entry form") << WindowKey::Main;
    QTest::newRow("record browser") << WindowKey::Records;
    QTest::newRow("complaint window") << WindowKey::Complain;
}

void TestApp::everyCaptionFitsItsLabel()
{
    QFETCH(WindowKey, window);
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
        QSKIP("Liberation Sans (fonts-liberation2) is not installed");
    const QFont previous = QApplication::font();
    // The font must be in place before show() builds the window, since the widths measured below
    // depend on it.
    DialvaneApp::applyDesignFont();
    DialvaneApp app([] { return std::time_t(0); });
    QWidget *shown = app.windows().show(window);
    QVERIFY(shown);
    const auto labels = shown->findChildren<QLabel *>();
    QVERIFY(!labels.isEmpty());
    for (const QLabel *label : labels) {
        // The advance is the text's width on one line, and contentsRect() leaves out frame and
        // margins: 80 px of text fits a width of 80, 81 does not.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= label->contentsRect().width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                                         .arg(label->objectName(), label->text())
                                                                         .arg(needed)
                                                                         .arg(label->contentsRect().width())));
    }
    app.windows().destroyAll();
    // The application font is shared by the whole process and would otherwise carry over into
    // later cases.
    QApplication::setFont(previous);
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
