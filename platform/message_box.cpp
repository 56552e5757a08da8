// SPDX-License-Identifier: MIT
#include "message_box.h"

#include "window_frame.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include <memory>

namespace MessageBox {

namespace {

// The program's box: a frameless one (under its own title strip) draws its
// own one-pixel border, as no window system draws one around it.
class ProgramBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QMessageBox::paintEvent(event);
        if (!(windowFlags() & Qt::FramelessWindowHint))
            return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A question that must be answered: Yes or No. Esc is no answer; a close
// request (a title-bar close box, the compositor's close) is taken as No,
// the escape button, since nothing else may keep a modal box from going.
class AnswerOnlyBox : public ProgramBox
{
public:
    using ProgramBox::ProgramBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Qt would take Esc as No; the question has no such way out.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        ProgramBox::keyPressEvent(event);
    }
};

// The box's own title bar, where the toolkit would otherwise draw one with
// minimise and maximise: the title, and a close box that closes as the
// window system's would. Dragging it moves the box, by the compositor.
class TitleStrip : public QWidget
{
public:
    TitleStrip(QMessageBox *box, const QString &title, bool closeBox) : QWidget(box), m_box(box)
    {
        setObjectName(QStringLiteral("titleStrip"));
        setAutoFillBackground(true);
        QPalette strip = palette();
        strip.setColor(QPalette::Window, strip.color(QPalette::Window).darker(112));
        setPalette(strip);

        auto *caption = new QLabel(title, this);
        caption->setObjectName(QStringLiteral("titleStripCaption"));
        QFont bold = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        bold.setBold(true);
        caption->setFont(bold);
        caption->setAlignment(Qt::AlignCenter);
        // The box's accessible name is its title already.
        caption->setAccessibleName(QString());

        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("titleStripClose"));
        close->setAutoRaise(true);
        close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
        close->setAccessibleName(QStringLiteral("Close"));
        close->setFocusPolicy(Qt::NoFocus);
        connect(close, &QToolButton::clicked, box, &QWidget::close);

        // The caption stays centred: as wide a space before it as the close box.
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(2, 2, 2, 2);
        row->addSpacing(close->sizeHint().width());
        row->addWidget(caption, 1);
        row->addWidget(close);
        // Without one the strip keeps the close box's height, as every box's strip is alike.
        close->setVisible(closeBox);
        if (!closeBox)
            row->addSpacing(close->sizeHint().width());
        setMinimumHeight(close->sizeHint().height() + row->contentsMargins().top() + row->contentsMargins().bottom());

        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Across the top of the box, whatever size the box gives itself.
        if (watched == m_box && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            setGeometry(0, 0, m_box->width(), sizeHint().height());
        return false;
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }

private:
    QMessageBox *m_box;
};

bool toolkitDrawsTitleBars(QWidget *parent)
{
    // Judged by the window the box belongs to, which is on screen with its
    // title bar already.
    QWidget *owner = parent ? parent->window() : QApplication::activeWindow();
    return owner && owner->isVisible() && WindowFrame::drawnByToolkit(owner);
}

} // namespace

int minimumWidthForTitle(const QString &title)
{
    // Window managers draw the active title in bold; the bar is about as high
    // as a line of it with some padding, and each of its buttons (icon,
    // minimise, maximise, close) is about that wide, with a button's width
    // again for the gaps and the frame.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int barHeight = metrics.height() + 8;
    return metrics.horizontalAdvance(title) + 5 * barHeight;
}

QMessageBox::StandardButton show(QWidget *parent, const QString &text, QMessageBox::Icon icon, Buttons buttons,
                                 const QString &title, TitleBar titleBar)
{
    const bool question = buttons == Buttons::YesNo;
    const bool ownStrip =
        titleBar == TitleBar::OwnStrip || (titleBar == TitleBar::AsTheWindowsHave && toolkitDrawsTitleBars(parent));
    std::unique_ptr<QMessageBox> box(question ? new AnswerOnlyBox(parent) : new ProgramBox(parent));
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowTitle(title);
    box->setText(text);
    box->setIcon(icon);
    // Before the flags below: setting the modality puts the default flags back.
    box->setWindowModality(Qt::ApplicationModal);
    if (question) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    // No minimise or maximise: a modal box minimised hides with its window
    // and leaves the others answering nothing. The question shows no close
    // box where the window manager honours the hint.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!question)
        flags |= Qt::WindowCloseButtonHint;
    // Qt drops the frameless hint beside any title-bar hint.
    box->setWindowFlags(ownStrip ? Qt::Dialog | Qt::FramelessWindowHint : flags);
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (ownStrip) {
        auto *strip = new TitleStrip(box.get(), title, !question);
        if (grid) {
            QMargins margins = grid->contentsMargins();
            margins.setTop(margins.top() + strip->sizeHint().height());
            grid->setContentsMargins(margins);
        }
    }
    // The box sizes itself to its text; an empty spacer across its grid keeps
    // it wide enough for the whole title to show in the title bar.
    if (grid)
        grid->addItem(new QSpacerItem(minimumWidthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

} // namespace MessageBox
