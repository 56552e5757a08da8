// SPDX-License-Identifier: MIT
#include "frm_complain.h"

#include "controls.h"
#include "submit_places.h"
#include "text_layout.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr double SubmitTop = 1920;
constexpr double SubmitWidth = 1455;
constexpr double SubmitHeight = 375;

} // namespace

frmComplain::frmComplain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmComplain"));
    setWindowTitle(QStringLiteral("Enter your complaint"));
    buildControls();

    // The client area grows with the text; the controls follow their fonts.
    m_layout = new TextLayout::Layout(this, [this](double scale) {
        placeSubmit(m_submitLeft);
        TextLayout::resizeWindow(this, TextLayout::scaledSize(4680, 2895, scale));
    });
    for (QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        m_layout->add(control, {}, control != cmdSubmit);
    m_layout->update();
}

void frmComplain::buildControls()
{
    Label1 = Controls::label(this, "Label1", QStringLiteral("Name:"), 120, 240, 615, 255);
    Text1 = Controls::place<QLineEdit>(this, "Text1", 1080, 240, 3375, 285);
    Controls::typeNothingOnAlt(Text1);

    Label2 = Controls::label(this, "Label2", QStringLiteral("Complaint:"), 120, 720, 735, 255);
    Text2 = Controls::multiLine(this, "Text2", 1080, 720, 3375, 975);

    cmdSubmit = Controls::button(this, "cmdSubmit", QStringLiteral("Submit complaint"), SubmitPlaces::DesignLeft,
                                 SubmitTop, SubmitWidth, SubmitHeight);
    m_submitLeft = SubmitPlaces::DesignLeft;
    // Without tracking, a button only hears of moves while a mouse button is held.
    cmdSubmit->setMouseTracking(true);
    cmdSubmit->installEventFilter(this);

    cmdBack = Controls::button(this, "cmdBack", QStringLiteral("<  &Back"), 120, 2400, 855, 375);

    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);

    Controls::setTabOrder({Text1, Text2, cmdSubmit, cmdBack});
    Text1->setFocus(Qt::OtherFocusReason);

    // cmdSubmit's click is left unconnected: pressing it does nothing.
    connect(cmdBack, &QPushButton::clicked, this, &QWidget::close);
}

void frmComplain::placeSubmit(float left)
{
    m_submitLeft = left;
    const double scale = m_layout ? m_layout->scale() : 1.0;
    cmdSubmit->setGeometry(TextLayout::scaledRect(QRectF(left, SubmitTop, SubmitWidth, SubmitHeight), scale));
}

bool frmComplain::eventFilter(QObject *watched, QEvent *event)
{
    // Only real moves count: an Enter arrives together with the move that
    // caused it, and hopping on both would skip a place.
    if (watched == cmdSubmit && event->type() == QEvent::MouseMove)
        placeSubmit(SubmitPlaces::nextLeft(m_submitLeft));
    return QWidget::eventFilter(watched, event);
}
