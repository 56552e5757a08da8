// SPDX-License-Identifier: MIT
#include "held_close.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

namespace {

// Bounds the taking in when timers keep the loop busy (the shown clock ticks
// every millisecond); what is queued is handled long before.
constexpr int TakeInMs = 50;

// The holds not yet released, and whether queued input is being taken in
// (and dropped) for them.
int holdsOn = 0;
bool droppingInput = false;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::InputMethod: return true;
    default: return false;
    }
}

} // namespace

HeldClose::HeldClose(QWidget *window) : m_window(window)
{
    // The program's filter comes before the window's own ones: the window
    // registry must not take a refused close for the window's end.
    qApp->installEventFilter(this);
    ++holdsOn;
}

HeldClose::~HeldClose()
{
    if (m_holding)
        --holdsOn;
    if (qApp)
        qApp->removeEventFilter(this);
}

void HeldClose::takeQueuedInput()
{
    // Without a hold the input is the user's own, for the window it goes to.
    if (holdsOn == 0 || droppingInput)
        return;
    droppingInput = true;
    // The input the lock wait left queued is handled only once the event
    // loop is woken: on X11 nothing else marks it as there to be handled.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    QCoreApplication::processEvents(QEventLoop::AllEvents, TakeInMs);
    droppingInput = false;
}

bool HeldClose::release()
{
    const bool asked = m_holding && m_requested;
    if (m_holding)
        --holdsOn;
    m_holding = false;
    qApp->removeEventFilter(this);
    return asked;
}

bool HeldClose::eventFilter(QObject *watched, QEvent *event)
{
    if (m_holding && event->type() == QEvent::Close && watched == m_window) {
        m_requested = true;
        event->ignore();
        return true;
    }
    if (droppingInput && event->type() == QEvent::ShortcutOverride) {
        // Taken by the focus widget, so no access key fires; the key itself
        // is dropped below.
        event->accept();
        return true;
    }
    return droppingInput && isInput(event->type());
}
