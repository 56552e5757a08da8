#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

// What the windows tell assistive technology beyond what Qt's widgets
// report by themselves: a role for a widget Qt would call a plain "filler",
// and announcements of changes a screen reader would otherwise not speak.
namespace Accessibility {

// Gives the widget this accessible role; call it before the widget is
// first shown, ahead of anything that asks for its accessible interface.
void setRole(QWidget *widget, QAccessible::Role role);

// Starts noting whether the user's last press was a key or a mouse button;
// the start-up window calls it, so the first window opened is judged rightly.
void trackInput();

// When the window first appears after a key press (a shortcut, a menu
// command from the keyboard), its focused control shows its focus ring at
// once, as it would after a Tab; after a click it stays as it was.
void showFocusOnKeyboardOpen(QWidget *window);

// Runs `fill`, which sets the box's text while the box is gaining the
// focus, so that a screen reader learns of the focus first (and names the
// box by its label) and of the new text after it, as the box's change.
void fillAfterFocusReport(QLineEdit *box, const std::function<void()> &fill);

} // namespace Accessibility
