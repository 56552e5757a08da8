// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The window manager's frame around a top-level window (title bar and
// borders), and centring by the outer window, frame included.
namespace WindowFrame {

// What the frame adds on each side, as the window manager says now
// (_NET_FRAME_EXTENTS on X11). Qt's frameGeometry() can lag behind a restore
// from maximised for good; elsewhere it is the only source.
QMargins extents(QWidget *window);

// The frame of the window in its normal state, when the window manager has it
// so now: false while the window is maximised, full screen or minimised, or
// on its way there or back.
bool normalExtents(QWidget *window, QMargins &frame);

// Starts remembering the window's frame whenever the window manager has the
// window in its normal state, so that normalFrame can tell it while the
// window is maximised, or just restored and not yet framed anew.
void trackNormalFrame(QWidget *window);

// The frame the window last had in its normal state, as trackNormalFrame
// noted it; the frame of the moment when the window is normal now or when
// nothing was noted.
QMargins normalFrame(QWidget *window);

// Whether the toolkit itself draws the window's title bar and borders, as
// Qt does on Wayland where the compositor draws none (client-side
// decorations); false where the window manager or compositor draws them.
bool drawnByToolkit(QWidget *window);

// On Wayland, where a restore from maximised is the compositor's to finish:
// gives the window that size once the compositor has restored it (its
// restore would otherwise put back the size from before the maximise), and
// returns true. Elsewhere does nothing and returns false.
bool resizeOnceRestored(QWidget *window, const QSize &size);

// Called after the program has resized the window from the size before: on
// Wayland, should the compositor give the window that size back within a
// second (mutter 43 does when the keyboard focus comes back from a menu
// before it has seen the new size), gives it the new size once again.
// Elsewhere does nothing.
void resizeAgainOnEcho(QWidget *window, const QSize &before);

// The outer window's top-left corner that puts its centre on the area's.
QPoint centredFrameTopLeft(const QSize &client, const QMargins &frame, const QRect &area);

// Centres the window on its screen before it is shown: the window manager is
// asked what frame it will give the window, so the window appears centred at
// once instead of jumping there after mapping. On Wayland a client cannot
// place its windows: the compositor does.
void centreOnScreen(QWidget *window);

} // namespace WindowFrame
