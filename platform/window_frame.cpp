// SPDX-License-Identifier: MIT
#include "window_frame.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace WindowFrame {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atoms named here. They are interned together the first time one is
// asked for, in one round trip to the X server instead of one each, and kept:
// an atom keeps its number for as long as the connection lasts.
enum class Atom {
    FrameExtents,
    RequestFrameExtents,
    Supported,
    State,
    MaximizedVert,
    MaximizedHorz,
    FullScreen,
    Hidden
};
constexpr const char *AtomNames[] = {
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_SUPPORTED",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_HIDDEN",
};
constexpr int AtomCount = int(sizeof AtomNames / sizeof AtomNames[0]);

xcb_atom_t atom(xcb_connection_t *connection, Atom which)
{
    static xcb_connection_t *internedFor = nullptr;
    static xcb_atom_t interned[AtomCount] = {};
    if (internedFor != connection) {
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] =
                xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
        for (int i = 0; i < AtomCount; ++i) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            interned[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        internedFor = connection;
    }
    return interned[static_cast<int>(which)];
}

// _NET_FRAME_EXTENTS of the window: left, right, top, bottom; false while the
// window manager has set none.
bool readExtents(xcb_connection_t *connection, xcb_window_t window, QMargins &frame)
{
    const xcb_atom_t name = atom(connection, Atom::FrameExtents);
    if (name == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    bool found = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        frame = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
        found = true;
    }
    std::free(reply);
    return found;
}

bool supportedByWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted)
{
    const xcb_atom_t supported = atom(connection, Atom::Supported);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    std::free(reply);
    return found;
}

// _NET_REQUEST_FRAME_EXTENTS: the window manager sets the extents on a window
// that is not yet mapped. It answers within a round trip or two.
bool requestExtents(xcb_connection_t *connection, xcb_window_t window, QMargins &frame)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return false;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t request = atom(connection, Atom::RequestFrameExtents);
    if (request == XCB_ATOM_NONE || !supportedByWindowManager(connection, root, request))
        return false;

    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 250) {
        if (readExtents(connection, window, frame))
            return true;
        QThread::msleep(2);
    }
    return false;
}

// The window manager's own word on whether the window is maximised, full
// screen or minimised, read together with its frame.
bool stateIsNormal(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t state = atom(connection, Atom::State);
    const xcb_atom_t notNormal[] = {atom(connection, Atom::MaximizedVert), atom(connection, Atom::MaximizedHorz),
                                    atom(connection, Atom::FullScreen), atom(connection, Atom::Hidden)};
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool normal = true;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            for (xcb_atom_t other : notNormal)
                normal = normal && atoms[i] != other;
    }
    std::free(reply);
    return normal;
}

constexpr char TrackerName[] = "dialvaneNormalFrameTracker";

// Notes the frame at the moments the window manager has framed the window
// in its normal state.
class NormalFrameTracker : public QObject
{
public:
    explicit NormalFrameTracker(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(TrackerName));
        window->installEventFilter(this);
    }

    QMargins frame() const { return m_frame; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Activation comes once the window manager has framed the shown
        // window; a state change once it has finished a restore, frame first.
        // Moves and resizes are no such moment: on its way to maximised the
        // window manager gives the window its maximised frame, then moves
        // it, and only then says that it is maximised.
        if (watched == m_window
            && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange))
            remember();
        return false;
    }

private:
    void remember()
    {
        // Qt's own frame geometry can keep the maximised frame after a
        // restore, so the window manager is asked, state and frame together.
        QMargins now;
        if (!normalExtents(m_window, now))
            return;
        // While the window manager maximises the window, it can already have
        // its maximised frame and size before its state says so.
        if (m_window->screen() && m_window->geometry().marginsAdded(now) == m_window->screen()->availableGeometry())
            return;
        m_frame = now;
    }

    QWidget *m_window;
    QMargins m_frame;
};

NormalFrameTracker *trackerOf(QWidget *window)
{
    // Found by its name: the class has no meta-object of its own to cast by.
    return static_cast<NormalFrameTracker *>(
        window->findChild<QObject *>(QLatin1String(TrackerName), Qt::FindDirectChildrenOnly));
}

} // namespace

void trackNormalFrame(QWidget *window)
{
    if (!trackerOf(window))
        new NormalFrameTracker(window);
}

QMargins normalFrame(QWidget *window)
{
    const NormalFrameTracker *tracker = trackerOf(window);
    const bool normal = !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normal || !tracker || tracker->frame().isNull())
        return extents(window);
    return tracker->frame();
}

bool normalExtents(QWidget *window, QMargins &frame)
{
    if (!window->isVisible()
        || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return false;
    if (xcb_connection_t *connection = x11Connection()) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        return stateIsNormal(connection, id) && readExtents(connection, id, frame) && stateIsNormal(connection, id);
    }
    frame = extents(window);
    return !frame.isNull();
}

QMargins extents(QWidget *window)
{
    if (xcb_connection_t *connection = x11Connection()) {
        QMargins frame;
        if (window->testAttribute(Qt::WA_WState_Created)
            && readExtents(connection, static_cast<xcb_window_t>(window->winId()), frame))
            return frame;
    }
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

namespace {

// Waits for the compositor's answer to a restore: the first resize that
// leaves the maximised size, or, should none come, a second.
class ResizeOnceRestored : public QObject
{
public:
    ResizeOnceRestored(QWidget *window, const QSize &size)
        : QObject(window), m_window(window), m_size(size), m_maximised(window->size())
    {
        window->installEventFilter(this);
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, &ResizeOnceRestored::apply);
        m_limit.start(1000);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize && m_window->size() != m_maximised
            && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            // After the restore's own resize has been handled.
            QTimer::singleShot(0, this, &ResizeOnceRestored::apply);
        return false;
    }

private:
    void apply()
    {
        if (m_applied)
            return;
        m_applied = true;
        m_window->removeEventFilter(this);
        m_window->resize(m_size);
        deleteLater();
    }

    QWidget *m_window;
    QSize m_size;
    QSize m_maximised;
    QTimer m_limit;
    bool m_applied = false;
};

// Watches a second after a resize for the compositor giving the window its
// size of before again, and resizes it once more when it does.
class ResizeAgainOnEcho : public QObject
{
public:
    ResizeAgainOnEcho(QWidget *window, const QSize &before, const QSize &size)
        : QObject(window), m_window(window), m_before(before), m_size(size)
    {
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize && m_window->size() == m_before
            && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            m_window->removeEventFilter(this);
            // After the compositor's resize has been handled.
            QTimer::singleShot(0, m_window, [window = m_window, size = m_size] { window->resize(size); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_window;
    QSize m_before;
    QSize m_size;
};

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

bool resizeOnceRestored(QWidget *window, const QSize &size)
{
    if (!onWayland())
        return false;
    new ResizeOnceRestored(window, size);
    return true;
}

void resizeAgainOnEcho(QWidget *window, const QSize &before)
{
    if (onWayland() && window->size() != before)
        new ResizeAgainOnEcho(window, before, window->size());
}

bool drawnByToolkit(QWidget *window)
{
    if (!onWayland())
        return false;
    // The decoration Qt draws is part of the window, so Qt knows its margins;
    // a compositor's frame it is never told of.
    const QWindow *handle = window->windowHandle();
    return handle && !handle->frameMargins().isNull();
}

QPoint centredFrameTopLeft(const QSize &client, const QMargins &frame, const QRect &area)
{
    const QSize outer = client.grownBy(frame);
    // Halves round down, as QRect::moveCenter would for an odd difference.
    const int left = area.left() + (area.width() - outer.width()) / 2;
    const int top = area.top() + (area.height() - outer.height()) / 2;
    return QPoint(left, top);
}

void centreOnScreen(QWidget *window)
{
    // The compositor places the window; a position asked for is ignored.
    if (onWayland())
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QMargins frame;
    if (xcb_connection_t *connection = x11Connection()) {
        // The native window exists from here on, still unmapped.
        const auto id = static_cast<xcb_window_t>(window->winId());
        if (!requestExtents(connection, id, frame))
            frame = QMargins();
    } else {
        frame = extents(window);
    }
    // The client area's place: the native window already exists, so the
    // window manager keeps the client where it is put and builds the frame
    // around it.
    const QPoint outer = centredFrameTopLeft(window->size(), frame, screen->availableGeometry());
    window->setGeometry(QRect(outer + QPoint(frame.left(), frame.top()), window->size()));
}

} // namespace WindowFrame
