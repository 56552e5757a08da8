// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace TestSupport {

// What a screen reader learns of one control of a window (or of the window
// itself when objectName is the window's own): its role, its name and the
// label it is labelled by, through the same interface the AT-SPI bridge reads.
struct AccessibleFacts
{
    bool found = false;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    // The object name of the control that labels it, if any.
    QString labelledBy;
};

AccessibleFacts accessibleFacts(QWidget *window, const QString &objectName);

} // namespace TestSupport
