// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace TestSupport {

// The text a control shows: a label's or button's caption, a box's contents,
// a combo box's current text; empty for anything else.
QString shownText(const QWidget *control);

// A row of a table of design places, named after the control: its name, its
// caption and its place in twips (columns "name", "caption", "twips").
void addPlaceRow(const char *name, const char *caption, int left, int top, int width, int height);

} // namespace TestSupport
