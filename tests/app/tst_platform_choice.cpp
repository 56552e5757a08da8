// SPDX-License-Identifier: MIT
#include "platform_choice.h"

#include <QTest>

using PlatformChoice::Order;
using PlatformChoice::Session;

Q_DECLARE_METATYPE(PlatformChoice::Order)

// The platform list handed to the toolkit, and the program's own message
// when no platform can start.
class TestPlatformChoice : public QObject
{
    Q_OBJECT

private slots:
    void choosesOnlyWhatCanStart_data();
    void choosesOnlyWhatCanStart();
    void realProbesFindNoCompositorOnAStaleSocket();
};

void TestPlatformChoice::choosesOnlyWhatCanStart_data()
{
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("plugins");      // installed
    QTest::addColumn<QStringList>("listening");    // compositor sockets
    QTest::addColumn<QStringList>("x11Answering"); // X displays
    QTest::addColumn<Order>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("failureNames"); // a part of the message; empty: none

    const QStringList both{"wayland", "xcb"};
    const QStringList socket{"/run/user/1000/wayland-0"};
    const QStringList x0{":0"};
    QTest::newRow("a Wayland desktop with Xwayland, Wayland preferred")
        << ""
        << "wayland-0"
        << "wayland"
        << ":0" << both << socket << x0 << Order::WaylandFirst << QStringList{"wayland", "xcb"} << "";
    QTest::newRow("a Wayland desktop with Xwayland, X11 preferred")
        << ""
        << "wayland-0"
        << "wayland"
        << ":0" << both << socket << x0 << Order::X11First << QStringList{"xcb", "wayland"} << "";
    QTest::newRow("an X11 desktop") << ""
                                    << ""
                                    << "x11"
                                    << ":0" << both << QStringList{} << x0 << Order::WaylandFirst
                                    << QStringList{"xcb"} << "";
    QTest::newRow("no Wayland plugin: Xwayland")
        << ""
        << "wayland-0"
        << "wayland"
        << ":0" << QStringList{"xcb"} << socket << x0 << Order::WaylandFirst << QStringList{"xcb"} << "";
    QTest::newRow("no Wayland plugin and no X server: the program's message")
        << ""
        << "wayland-0"
        << "wayland"
        << "" << QStringList{"xcb"} << socket << QStringList{} << Order::WaylandFirst << QStringList{}
        << "qt6-wayland";
    QTest::newRow("no display of either kind: the program's message")
        << ""
        << ""
        << ""
        << "" << both << QStringList{} << QStringList{} << Order::WaylandFirst << QStringList{}
        << "DISPLAY is not set";
    QTest::newRow("a session type of Wayland looks for wayland-0")
        << ""
        << ""
        << "wayland"
        << "" << both << socket << QStringList{} << Order::X11First << QStringList{"wayland"} << "";
    QTest::newRow("a compositor gone, its socket left: X11")
        << ""
        << "wayland-1"
        << "wayland"
        << ":0" << both << socket << x0 << Order::WaylandFirst << QStringList{"xcb"} << "";
    QTest::newRow("an X server that does not answer")
        << ""
        << ""
        << ""
        << ":5" << both << QStringList{} << x0 << Order::WaylandFirst << QStringList{} << "DISPLAY :5";
    QTest::newRow("a WAYLAND_DISPLAY given as a path")
        << ""
        << "/run/user/1000/wayland-0"
        << ""
        << "" << both << socket << QStringList{} << Order::WaylandFirst << QStringList{"wayland"} << "";
    QTest::newRow("QT_QPA_PLATFORM=xcb on a Wayland desktop")
        << "xcb"
        << "wayland-0"
        << "wayland"
        << ":0" << both << socket << x0 << Order::WaylandFirst << QStringList{"xcb"} << "";
    QTest::newRow("QT_QPA_PLATFORM=xcb without an X server: the program's message")
        << "xcb"
        << "wayland-0"
        << "wayland"
        << "" << both << socket << QStringList{} << Order::WaylandFirst << QStringList{}
        << "X11: DISPLAY is not set";
    QTest::newRow("QT_QPA_PLATFORM's list keeps its order, less what cannot start")
        << "wayland;offscreen;xcb"
        << "wayland-1"
        << ""
        << ":0" << both << socket << x0 << Order::WaylandFirst << QStringList{"offscreen", "xcb"} << "";
}

void TestPlatformChoice::choosesOnlyWhatCanStart()
{
    QFETCH(QString, override);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, sessionType);
    QFETCH(QString, display);
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, listening);
    QFETCH(QStringList, x11Answering);
    QFETCH(Order, order);
    QFETCH(QStringList, expected);
    QFETCH(QString, failureNames);

    Session session;
    session.platformOverride = override;
    session.waylandDisplay = waylandDisplay;
    session.sessionType = sessionType;
    session.x11Display = display;
    session.runtimeDir = QStringLiteral("/run/user/1000");
    const PlatformChoice::Probes probes{
        [&](const QString &platform) { return plugins.contains(platform); },
        [&](const QString &path) { return listening.contains(path); },
        [&](const QString &x11) { return x11Answering.contains(x11); },
    };
    const PlatformChoice::Choice choice = PlatformChoice::choose(session, probes, order);
    QCOMPARE(choice.platforms, expected);
    if (failureNames.isEmpty()) {
        QVERIFY2(choice.failure.isEmpty(), qPrintable(choice.failure));
    } else {
        QVERIFY2(choice.failure.contains(failureNames), qPrintable(choice.failure));
        QVERIFY(choice.failure.startsWith(QStringLiteral("Dialvane cannot open its windows")));
    }
}

// A socket file with nobody listening, as a compositor that crashed leaves.
void TestPlatformChoice::realProbesFindNoCompositorOnAStaleSocket()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    Session session;
    session.runtimeDir = runtime.path();
    session.waylandDisplay = QStringLiteral("wayland-9");
    QFile stale(runtime.filePath(QStringLiteral("wayland-9")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    const PlatformChoice::Choice choice = PlatformChoice::choose(session, PlatformChoice::systemProbes());
    QVERIFY(choice.platforms.isEmpty());
    QVERIFY2(choice.failure.contains(QStringLiteral("Wayland: ")), qPrintable(choice.failure));
}

QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_platform_choice.moc"
