// SPDX-License-Identifier: MIT
#include "widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QTest>

namespace TestSupport {

// Helps table-driven widget tests by reading the text off a control, whatever its kind, and by
// adding rows of expected places. The control's type is found by trying casts in turn, and a null
// pointer fails them all and gives an empty string.
QString shownText(const QWidget *control)
{
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    if (auto *box = qobject_cast<const QPlainTextEdit *>(control))
        return box->toPlainText();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    return QString();
}

void addPlaceRow(const char *name, const char *caption, int left, int top, int width, int height)
{
    // Values go in by position, so the test must have added its columns beforehand in this order:
    // two of type QString, then a QRect.
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                        << QRect(left, top, width, height);
}

} // namespace TestSupport
