#include "frm_complain.h"

#include "submit_places.h"
#include "twips.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr double SubmitTop = 1920;
constexpr double SubmitWidth = 1455;
constexpr double SubmitHeight = 375;

template <typename Control>
Control *place(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(Twips::toRect(left, top, width, height));
    return control;
}

} // namespace

frmComplain::frmComplain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmComplain"));
    setWindowTitle(QStringLiteral("Enter your complaint"));
    buildControls();
    resize(Twips::toSize(4680, 2895));
}

void frmComplain::buildControls()
{
    Label1 = place<QLabel>(this, "Label1", 120, 240, 615, 255);
    Label1->setText(QStringLiteral("Name:"));
    Text1 = place<QLineEdit>(this, "Text1", 1080, 240, 3375, 285);

    Label2 = place<QLabel>(this, "Label2", 120, 720, 735, 255);
    Label2->setText(QStringLiteral("Complaint:"));
    Text2 = place<QPlainTextEdit>(this, "Text2", 1080, 720, 3375, 975);
    // A multi-line box without scroll bars that wraps at its edge; Tab leaves
    // it instead of typing a tab, so the tab order still holds.
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text2->setTabChangesFocus(true);

    cmdSubmit = new QPushButton(QStringLiteral("Submit complaint"), this);
    cmdSubmit->setObjectName(QStringLiteral("cmdSubmit"));
    placeSubmit(SubmitPlaces::DesignLeft);
    // Without tracking, a button only hears of moves while a mouse button is held.
    cmdSubmit->setMouseTracking(true);
    cmdSubmit->installEventFilter(this);

    cmdBack = place<QPushButton>(this, "cmdBack", 120, 2400, 855, 375);
    cmdBack->setText(QStringLiteral("<  &Back"));

    // Neither button answers Enter or Esc on the window's behalf.
    for (QPushButton *button : {cmdSubmit, cmdBack}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, cmdSubmit);
    setTabOrder(cmdSubmit, cmdBack);
    Text1->setFocus(Qt::OtherFocusReason);

    // cmdSubmit's click is left unconnected: pressing it does nothing.
    connect(cmdBack, &QPushButton::clicked, this, &QWidget::close);
}

void frmComplain::placeSubmit(float left)
{
    m_submitLeft = left;
    cmdSubmit->setGeometry(Twips::toRect(left, SubmitTop, SubmitWidth, SubmitHeight));
}

bool frmComplain::eventFilter(QObject *watched, QEvent *event)
{
    // Only real moves count: an Enter arrives together with the move that
    // caused it, and hopping on both would skip a place.
    if (watched == cmdSubmit && event->type() == QEvent::MouseMove)
        placeSubmit(SubmitPlaces::nextLeft(m_submitLeft));
    return QWidget::eventFilter(watched, event);
}
