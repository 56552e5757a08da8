// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QWidget;

namespace TestSupport {

// How a control cuts the text it shows, empty when it shows it whole. The
// control is drawn at its size and again with room to spare: whole text
// looks the same in both, cut text shows more of itself with the room.
QString cutText(QWidget *control);

// The design's rules for the controls of a client area that stand at design
// places, as faults (none: empty): each lies inside the client area, at its
// design place in proportion (one scale for all, the client's width over its
// design width, to the pixel), in the design's order left to right and top
// to bottom; two that do not overlap in the design do not overlap.
QStringList layoutFaults(QWidget *client, const QSizeF &designTwips);

// "x,y wxh", for messages.
QString describe(const QRect &rect);

} // namespace TestSupport
