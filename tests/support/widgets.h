// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace TestSupport {

// The text a control shows: a label's or button's caption, a box's contents,
// a combo box's current text; empty for anything else.
QString shownText(const QWidget *control);

} // namespace TestSupport
