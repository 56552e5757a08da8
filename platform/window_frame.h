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

// The outer window's top-left corner that puts its centre on the area's.
QPoint centredFrameTopLeft(const QSize &client, const QMargins &frame, const QRect &area);

// Centres the window on its screen before it is shown: the window manager is
// asked what frame it will give the window, so the window appears centred at
// once instead of jumping there after mapping.
void centreOnScreen(QWidget *window);

} // namespace WindowFrame
