// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps a menu that an access key opened from closing at once on that access
// key's own Alt. With a screen reader listening, Qt hands each key press to
// the reader and delivers it only once the reader has answered, while the
// shortcut of the next key (Alt+E) is looked up at once: when the reader
// answers late, Alt+E's menu is open before the Alt press arrives, and a menu
// closes on an Alt press. The filter, installed on the application, takes
// such an Alt press away from the menu; an Alt pressed while a menu is open
// still closes it.
class LateAltFilter : public QObject
{
public:
    explicit LateAltFilter(QObject *parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Qt looked up an Alt press as a shortcut and has not delivered it yet.
    bool m_altPending = false;
    // The menu that opened in the meantime.
    QPointer<QWidget> m_openedMeanwhile;
};
