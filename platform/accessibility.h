// SPDX-License-Identifier: MIT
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

// Runs `fill`, which puts another page of content into a window's boxes
// and its caption, without the boxes' and the caption's own reports: a
// screen reader would speak them ahead of announcePageTurn's, which tells
// it instead.
void fillPageQuietly(const std::function<void()> &fill);

// The window is named by its caption again, after announcePageTurn named it
// by its page, and a screen reader is told the new name: for a window that
// put its content in afresh (its caption set quietly) without a page turn.
void nameAfterCaption(QWidget *window);

// The window is named by its caption and `summary`, what its first page is
// about ("Record  1 of  3, Acme Hydraulics"), so that a screen reader says
// both as the window appears; announcePageTurn names it by the next page.
void nameByFirstPage(QWidget *window, const QString &summary);

// After `window` has turned to another page of content (its caption and its
// boxes changed, the focus settled on `focused`), tells a screen reader the
// new caption and `summary`, what the page is about, first, as one message
// ("Record  2 of  3, Borel Instruments"): an announcement where the toolkit
// has them (Qt 6.8 on), queued behind a focus move just made; before that,
// the window's focus report under that name, which it keeps until the next
// page, and the focused control's a moment later (a report on the control
// the reader already has, or two in one burst, would be passed over in
// silence). Pages turned faster than a reader takes a report in are told
// once, as the page shown when the turning pauses (ReportPacer).
void announcePageTurn(QWidget *window, QWidget *focused, const QString &summary);

// Tells a screen reader `message` about the active `window` ("Form
// cleared"), paced as announcePageTurn: an announcement where the toolkit
// has them; before that, the window's focus report under its caption and
// the message, then its focused control's, the window keeping its caption as
// its name.
void announceInWindow(QWidget *window, const QString &message);

// Tells a screen reader `message` about `window` once the focus is back in
// one of its controls with no menu open (after a menu command, say), within
// two seconds: as announceInWindow where the toolkit has announcements (Qt
// 6.8 on); before that, as a notice appearing in the window's status bar,
// spoken by itself, the focus report left as it was.
void announceInWindowWhenSettled(QWidget *window, const QString &message);

// `closing` is closing by itself, not at the user's word (the end of the
// About window's credits): once the focus has settled in the window that
// takes it, a screen reader is told where it went ("Dialvane, Company"), as
// announceInWindow tells it; with Qt 6.8 the reader is left to say it.
void tellFocusAfterClosing(QWidget *closing);

// Tells a screen reader `message` about `source`, queued behind what it is
// saying, where the toolkit has announcements (Qt 6.8 on); nothing else changes.
void announce(QWidget *source, const QString &message);

// Tells a screen reader once more that `control` has the focus, after the
// program replaced the text being typed into it, so the new text is spoken
// rather than only the key that was typed.
void reportFocusAgain(QWidget *control);

} // namespace Accessibility
