// SPDX-License-Identifier: MIT
#include "platform_choice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace PlatformChoice {

namespace {

enum class Kind { Wayland, X11, Other };

Kind kindOf(const QString &platform)
{
    // A name may carry the platform's options after a colon: xcb:foo=bar.
    const QString key = platform.section(QLatin1Char(':'), 0, 0);
    if (key.startsWith(QLatin1String("wayland")))
        return Kind::Wayland;
    if (key == QLatin1String("xcb"))
        return Kind::X11;
    return Kind::Other;
}

QString waylandSocketPath(const Session &session)
{
    QString name = session.waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : session.waylandDisplay;
    if (name.startsWith(QLatin1Char('/')))
        return name;
    if (session.runtimeDir.isEmpty())
        return QString();
    return session.runtimeDir + QLatin1Char('/') + name;
}

// Why the platform cannot start here, or an empty text when it can.
QString obstacle(const QString &platform, const Session &session, const Probes &probes)
{
    switch (kindOf(platform)) {
    case Kind::Wayland: {
        if (!probes.pluginInstalled(QStringLiteral("wayland")))
            return QStringLiteral("Wayland: Qt's Wayland platform is not installed (Debian package qt6-wayland).");
        if (!session.waylandSocket.isEmpty())
            return QString();
        const QString path = waylandSocketPath(session);
        if (path.isEmpty())
            return QStringLiteral("Wayland: XDG_RUNTIME_DIR is not set, so there is no compositor to find.");
        if (!probes.waylandListens(path))
            return QStringLiteral("Wayland: no compositor listens at %1.").arg(path);
        return QString();
    }
    case Kind::X11:
        if (!probes.pluginInstalled(QStringLiteral("xcb")))
            return QStringLiteral("X11: Qt's X11 platform is not installed (Debian package qt6-qpa-plugins).");
        if (session.x11Display.isEmpty())
            return QStringLiteral("X11: DISPLAY is not set.");
        if (!probes.x11Answers(session.x11Display))
            return QStringLiteral("X11: no X server answers at DISPLAY %1.").arg(session.x11Display);
        return QString();
    case Kind::Other: break;
    }
    // Another of the toolkit's platforms (offscreen, vnc ...): its own affair.
    return QString();
}

} // namespace

Order preferredOrder()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return Order::WaylandFirst;
#else
    return Order::X11First;
#endif
}

Choice choose(const Session &session, const Probes &probes, Order order)
{
    QStringList wanted;
    if (!session.platformOverride.isEmpty()) {
        // The user's own list, in the user's order.
        for (const QString &name : session.platformOverride.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            wanted.append(name.trimmed());
    } else {
        const bool waylandSession = !session.waylandDisplay.isEmpty() || !session.waylandSocket.isEmpty()
                                    || session.sessionType == QLatin1String("wayland");
        const bool x11Session = !session.x11Display.isEmpty();
        if (x11Session)
            wanted.append(QStringLiteral("xcb"));
        if (waylandSession) {
            if (order == Order::WaylandFirst)
                wanted.prepend(QStringLiteral("wayland"));
            else
                wanted.append(QStringLiteral("wayland"));
        }
        // Neither: both are tried, so that the message says why each failed.
        if (wanted.isEmpty())
            wanted = {QStringLiteral("wayland"), QStringLiteral("xcb")};
    }

    Choice choice;
    QStringList reasons;
    for (const QString &platform : wanted) {
        const QString why = obstacle(platform, session, probes);
        if (why.isEmpty())
            choice.platforms.append(platform);
        else
            reasons.append(why);
    }
    if (choice.platforms.isEmpty()) {
        choice.failure = QStringLiteral("Dialvane cannot open its windows: there is no desktop to show them on.\n");
        for (const QString &why : reasons)
            choice.failure += QStringLiteral("  ") + why + QLatin1Char('\n');
        choice.failure += QStringLiteral("Start Dialvane from a desktop session (Wayland or X11).\n");
    }
    return choice;
}

Session currentSession()
{
    Session session;
    session.platformOverride = qEnvironmentVariable("QT_QPA_PLATFORM");
    session.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    session.waylandSocket = qEnvironmentVariable("WAYLAND_SOCKET");
    session.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    session.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    session.x11Display = qEnvironmentVariable("DISPLAY");
    return session;
}

namespace {

bool pluginInstalled(const QString &platform)
{
    // Where the toolkit looks for its platforms, as it looks.
    QStringList folders;
    const QString ownPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!ownPath.isEmpty())
        folders.append(ownPath);
    for (const QString &path :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders.append(path + QStringLiteral("/platforms"));
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    // Names matched by hand: a name filter would be a regular expression,
    // and PCRE's pages (about 400 kB) would be brought in for this alone.
    const bool x11 = platform == QLatin1String("xcb");
    for (const QString &folder : folders) {
        if (x11) {
            if (QFileInfo(folder + QStringLiteral("/libqxcb.so")).isFile())
                return true;
            continue;
        }
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            if (name.startsWith(QLatin1String("libqwayland-")) && name.endsWith(QLatin1String(".so")))
                return true;
        }
    }
    return false;
}

bool waylandListens(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (path.size() >= int(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool listens = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

bool x11Answers(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

Probes systemProbes()
{
    return Probes{pluginInstalled, waylandListens, x11Answers};
}

} // namespace PlatformChoice
