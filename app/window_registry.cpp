#include "window_registry.h"

#include "window_frame.h"

#include <QEvent>

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    destroyAll();
}

void WindowRegistry::define(WindowKey key, const Factory &factory)
{
    m_factories.insert(key, factory);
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
    const auto factory = m_factories.constFind(key);
    if (factory == m_factories.constEnd())
        return nullptr;
    return showNew(key, *factory);
}

QWidget *WindowRegistry::showNew(WindowKey key, const Factory &factory)
{
    QWidget *created = factory();
    if (!created)
        return nullptr;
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
    return showNew(key, factory);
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
