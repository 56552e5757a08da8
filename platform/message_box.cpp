// SPDX-License-Identifier: MIT
#include "message_box.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSpacerItem>

#include <memory>

namespace MessageBox {

namespace {

// A question that must be answered: Yes or No, and nothing else closes it.
class AnswerOnlyBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Qt would take Esc as No; the question has no such way out.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // The buttons end the box without a close event, so any close event comes
    // from the title bar or the window manager.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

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
                                 const QString &title)
{
    const bool question = buttons == Buttons::YesNo;
    std::unique_ptr<QMessageBox> box(question ? new AnswerOnlyBox(parent) : new QMessageBox(parent));
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowTitle(title);
    box->setText(text);
    box->setIcon(icon);
    // Before the flags below: setting the modality puts the default flags back.
    box->setWindowModality(Qt::ApplicationModal);
    if (question) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        // Without the close function in its hints the window manager shows no close box.
        box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        // A close box only: a modal box minimised hides with its window and
        // leaves the others answering nothing.
        box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }
    // The box sizes itself to its text; an empty spacer across its grid keeps
    // it wide enough for the whole title to show in the title bar.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(minimumWidthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

} // namespace MessageBox
