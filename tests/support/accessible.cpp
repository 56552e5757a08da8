// SPDX-License-Identifier: MIT
#include "accessible.h"

#include <QAccessibleInterface>
#include <QWidget>

namespace TestSupport {

// Looks up a widget by object name, the window itself first and then its descendants, and copies
// what its accessibility interface reports. An unknown name gives facts with found still false and
// the other fields at their defaults.
AccessibleFacts accessibleFacts(QWidget *window, const QString &objectName)
{
    AccessibleFacts facts;
    QWidget *widget = window->objectName() == objectName ? window : window->findChild<QWidget *>(objectName);
    QAccessibleInterface *interface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    if (!interface)
        return facts;
    facts.found = true;
    facts.role = interface->role();
    facts.name = interface->text(QAccessible::Name);
    const auto labels = interface->relations(QAccessible::Label);
    // With several labels the first one counts; with none, labelledBy stays empty.
    if (!labels.isEmpty() && labels.first().first->object())
        facts.labelledBy = labels.first().first->object()->objectName();
    return facts;
}

} // namespace TestSupport
