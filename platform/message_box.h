// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <QString>

// The program's modal message boxes: text, icon, buttons and title exactly as
// given, with the program's own title when a box has none of its own.
namespace MessageBox {

inline const QString ProgramTitle = QStringLiteral("Dialvane");

enum class Buttons { Ok, YesNo };

// Who draws the box's title bar. The window system's title bar offers no
// minimise or maximise (on X11 the window manager honours the box's hints,
// on Wayland the compositor decides); where the toolkit draws the title bars
// (client-side decorations) it would draw all three buttons, so the box draws
// its own: the title and a close button.
enum class TitleBar { AsTheWindowsHave, WindowSystem, OwnStrip };

// The least width, in pixels, of a box whose title bar must show the whole title.
int minimumWidthForTitle(const QString &title);

// Shows the box modally, transient for parent's window, and returns the
// button pressed. Closing a question by its title bar or by the window
// system's close request answers No; closing an OK box answers OK.
QMessageBox::StandardButton show(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                 Buttons buttons = Buttons::Ok, const QString &title = ProgramTitle,
                                 TitleBar titleBar = TitleBar::AsTheWindowsHave);

} // namespace MessageBox
