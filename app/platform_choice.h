// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Which of the toolkit's window-system platforms the program starts on,
// chosen before the toolkit is: a platform that cannot start makes the
// toolkit abort, so the program tries only those it has seen can start, and
// says so itself when none can.
namespace PlatformChoice {

// What the session offers, as its environment tells it.
struct Session
{
    QString platformOverride; // QT_QPA_PLATFORM
    QString waylandDisplay;   // WAYLAND_DISPLAY
    QString waylandSocket;    // WAYLAND_SOCKET: a connection handed over
    QString runtimeDir;       // XDG_RUNTIME_DIR
    QString sessionType;      // XDG_SESSION_TYPE
    QString x11Display;       // DISPLAY
};

// How the machine answers: whether a platform plugin is installed, whether a
// compositor listens on a socket path, whether an X server takes a connection.
struct Probes
{
    std::function<bool(const QString &platform)> pluginInstalled;
    std::function<bool(const QString &socketPath)> waylandListens;
    std::function<bool(const QString &display)> x11Answers;
};

enum class Order { WaylandFirst, X11First };

struct Choice
{
    // The platforms to hand the toolkit, best first; empty when the choice is
    // left to the toolkit (an explicit QT_QPA_PLATFORM it can start).
    QStringList platforms;
    // Empty unless nothing can start: then what the user is told.
    QString failure;
};

// The order this build prefers when a session offers both: Qt's own
// Wayland platform from Qt 6.5 on; with Qt 6.4 (Debian 12) X11 through
// Xwayland, as that release's desktop expects: its Orca (43) starts only
// with an X display, and Qt 6.4's Wayland platform tells assistive
// technology no window's place.
Order preferredOrder();

Choice choose(const Session &session, const Probes &probes, Order order = preferredOrder());

// The session and probes of this machine.
Session currentSession();
Probes systemProbes();

} // namespace PlatformChoice
