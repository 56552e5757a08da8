// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace TextLayout {
class Layout;
}

// The complaint window: it invites a complaint, but its submit button hops
// away from the pointer and does nothing when pressed, so none is ever sent.
class frmComplain : public QWidget
{
    Q_OBJECT

public:
    explicit frmComplain(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void placeSubmit(float left);

    float m_submitLeft = 0.0f;
    // The controls' places follow their fonts.
    TextLayout::Layout *m_layout = nullptr;

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Text2 = nullptr;
    QPushButton *cmdSubmit = nullptr;
    QPushButton *cmdBack = nullptr;
};
