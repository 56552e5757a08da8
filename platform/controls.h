// SPDX-License-Identifier: MIT
#pragma once

#include "twips.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QWidget>

// The windows build their controls at fixed design places in twips, each
// named so that tests and accessibility tools can find it.
namespace Controls {

// The control's place in twips, as the design gives it or, for a control
// that moves, where it stands; the window's layout scales it (TextLayout).
// Null for a control placed in pixels.
QRectF designPlace(const QWidget *control);
void setDesignPlace(QWidget *control, const QRectF &twips);

template <typename Control>
Control *place(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    setDesignPlace(control, QRectF(left, top, width, height));
    control->setGeometry(Twips::toRect(left, top, width, height));
    return control;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, double left, double top, double width,
              double height);

// A button that is never the window's default: Enter presses it only when it
// has the focus, as Space does (see pressOnEnter).
QPushButton *button(QWidget *parent, const char *name, const QString &caption, double left, double top,
                    double width, double height);

// A multi-line box without scroll bars that wraps at its edge; Tab leaves it
// instead of typing a tab, so the window's tab order still holds. Alt chords
// type nothing into it (see typeNothingOnAlt).
QPlainTextEdit *multiLine(QWidget *parent, const char *name, double left, double top, double width, double height);

// Enter and the keypad's Enter press the focused button, as on the desktop;
// the button stays no default button, so Enter elsewhere presses nothing.
void pressOnEnter(QAbstractButton *button);

// Alt with a key that is no access key types nothing into the box, as on the
// desktop. Access keys are shortcuts and reach their control before the box
// ever sees the key.
void typeNothingOnAlt(QWidget *box);

// Tab goes from each control to the next in the list.
void setTabOrder(const QList<QWidget *> &order);

} // namespace Controls
