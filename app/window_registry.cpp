// SPDX-License-Identifier: MIT
#include "window_registry.h"

#include "accessibility.h"
#include "window_frame.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <vector>

// QtGui's own delivery of a key to a window, shortcuts first, as the window
// system's keys go; QtGui exports it for QTest.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString &text, bool autoRepeat, ushort count);

namespace {

// Until the window manager has activated a window just shown, the keyboard
// still goes to the window that opened it: a Tab typed right after Alt+V would
// move the opener's focus into Time and refill it. Those keys belong to the
// new window; they are held and typed into it once it is active (or, should
// the window manager never activate it, after HoldLimitMs). Keys typed after
// the activation pass straight through.
class KeysForNewWindow : public QObject
{
public:
    static constexpr int HoldLimitMs = 500;

    KeysForNewWindow(QWidget *window, QWidget *opener) : QObject(window), m_window(window), m_opener(opener)
    {
        qApp->installEventFilter(this);
        m_limit.setSingleShot(true);
        m_limit.setInterval(HoldLimitMs);
        connect(&m_limit, &QTimer::timeout, this, &KeysForNewWindow::release);
        m_limit.start();
    }

    ~KeysForNewWindow() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (watched == m_window && !m_releasing) {
                // After the activation has been handled, and the focus set.
                m_releasing = true;
                QTimer::singleShot(0, this, &KeysForNewWindow::release);
            }
            return false;
        case QEvent::ShortcutOverride:
            // No access key of the opener may fire: the key is held instead.
            if (fromOpener(watched) || m_releasing) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Once the release is due, later keys queue behind the held ones.
            if (fromOpener(watched) || (m_releasing && reaches(watched, m_window))) {
                const auto *key = static_cast<QKeyEvent *>(event);
                m_held.push_back({event->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                                  static_cast<ushort>(key->count())});
                return true;
            }
            return false;
        default: return false;
        }
    }

private:
    struct HeldKey
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        ushort count;
    };

    static bool reaches(QObject *receiver, QWidget *window)
    {
        if (!window)
            return false;
        if (auto *widget = qobject_cast<QWidget *>(receiver))
            return widget->window() == window;
        return receiver == window->windowHandle();
    }

    bool fromOpener(QObject *receiver) const { return m_opener && reaches(receiver, m_opener); }

    void release()
    {
        qApp->removeEventFilter(this);
        m_limit.stop();
        const std::vector<HeldKey> held = std::move(m_held);
        m_held.clear();
        QWindow *target = m_window && m_window->isVisible() ? m_window->windowHandle() : nullptr;
        if (target) {
            for (const HeldKey &key : held) {
                // The opener's Alt, let go after its access key: in the new
                // window it would only toggle the opener's menu bar into
                // keyboard mode, through the filter the menu bar keeps on
                // the whole program.
                const bool modifierOnly = key.key == Qt::Key_Alt || key.key == Qt::Key_Meta;
                if (key.type == QEvent::KeyRelease && modifierOnly)
                    continue;
                qt_handleKeyEvent(target, key.type, key.key, key.modifiers, key.text, key.autoRepeat, key.count);
            }
        }
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_opener;
    QTimer m_limit;
    std::vector<HeldKey> m_held;
    bool m_releasing = false;
};

} // namespace

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    destroyAll();
}

void WindowRegistry::define(WindowKey key, const Factory &factory, QAccessible::Role role)
{
    m_definitions.insert(key, {factory, role});
}

QWidget *WindowRegistry::show(WindowKey key)
{
    if (QWidget *open = window(key)) {
        if (open->isMinimized())
            open->showNormal();
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    const auto definition = m_definitions.constFind(key);
    if (definition == m_definitions.constEnd())
        return nullptr;
    return showNew(key, definition->factory, definition->role);
}

QWidget *WindowRegistry::showNew(WindowKey key, const Factory &factory, QAccessible::Role role)
{
    // From the first window on, so that every later one is judged rightly.
    Accessibility::trackInput();
    QWidget *opener = QApplication::activeWindow();
    QWidget *created = factory();
    if (!created)
        return nullptr;
    if (role != QAccessible::NoRole)
        Accessibility::setRole(created, role);
    Accessibility::showFocusOnKeyboardOpen(created);
    if (opener && opener != created)
        new KeysForNewWindow(created, opener);
    created->setAttribute(Qt::WA_DeleteOnClose);
    created->installEventFilter(this);
    m_loaded.insert(key, created);
    WindowFrame::centreOnScreen(created);
    created->show();
    created->raise();
    created->activateWindow();
    return created;
}

void WindowRegistry::unload(WindowKey key)
{
    QPointer<QWidget> open = m_loaded.take(key);
    if (open) {
        open->removeEventFilter(this);
        open->close();
    }
}

QWidget *WindowRegistry::reload(WindowKey key)
{
    unload(key);
    return show(key);
}

QWidget *WindowRegistry::reload(WindowKey key, const Factory &factory)
{
    unload(key);
    return showNew(key, factory, m_definitions.value(key).role);
}

QWidget *WindowRegistry::window(WindowKey key) const
{
    return m_loaded.value(key);
}

void WindowRegistry::destroyAll()
{
    const auto loaded = m_loaded;
    m_loaded.clear();
    for (const QPointer<QWidget> &open : loaded) {
        if (open) {
            open->removeEventFilter(this);
            delete open.data();
        }
    }
}

bool WindowRegistry::eventFilter(QObject *watched, QEvent *event)
{
    // A window that closes itself (Close, Back, its close box) is unloaded at
    // that moment, so a showing in the same handler loads it afresh.
    if (event->type() == QEvent::Close) {
        for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it) {
            if (it.value() == watched) {
                m_loaded.erase(it);
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
