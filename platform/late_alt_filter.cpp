// SPDX-License-Identifier: MIT
#include "late_alt_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>

namespace {

bool isAlt(const QEvent *event)
{
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Alt || key == Qt::Key_AltGr;
}

} // namespace

bool LateAltFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // A press is looked up once as it comes and again as it is delivered;
        // the first lookup starts the wait.
        if (isAlt(event) && !m_altPending) {
            m_altPending = true;
            m_openedMeanwhile = nullptr;
        }
        break;
    case QEvent::Show:
        if (m_altPending && qobject_cast<QMenu *>(watched))
            m_openedMeanwhile = static_cast<QWidget *>(watched);
        break;
    case QEvent::KeyPress:
        // The window gets the press ahead of the widget it goes to.
        if (!watched->isWidgetType())
            break;
        if (!isAlt(event)) {
            m_altPending = false;
            break;
        }
        if (m_altPending && watched == m_openedMeanwhile) {
            m_altPending = false;
            m_openedMeanwhile = nullptr;
            return true;
        }
        m_altPending = false;
        break;
    case QEvent::MouseButtonPress: m_altPending = false; break;
    default: break;
    }
    return false;
}
