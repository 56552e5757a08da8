// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <QString>

// The program's modal message boxes: text, icon, buttons and title exactly as
// given, with the program's own title when a box has none of its own.
namespace MessageBox {

inline const QString ProgramTitle = QStringLiteral("Dialvane");

enum class Buttons { Ok, YesNo };

// The least width, in pixels, of a box whose title bar must show the whole title.
int minimumWidthForTitle(const QString &title);

// Shows the box modally and returns the button pressed.
QMessageBox::StandardButton show(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                 Buttons buttons = Buttons::Ok, const QString &title = ProgramTitle);

} // namespace MessageBox
