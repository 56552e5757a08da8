// SPDX-License-Identifier: MIT
#include "message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace TestSupport {

namespace {

// Polls for the active modal window on a timer, which keeps firing inside the nested event loop of
// a box's exec(). A look that finds a window records it, then closes it or clicks a button, so the
// blocked caller gets control back. Answers are used up in the order the message boxes appear.
constexpr int PollMilliseconds = 5;

SeenBox describe(const QMessageBox *box)
{
    SeenBox seen;
    seen.ran = true;
    seen.className = QString::fromLatin1(box->metaObject()->className());
    seen.text = box->text();
    seen.title = box->windowTitle();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
    seen.width = box->width();
    return seen;
}

// The answer's button, or else the default (or first) one, so the box closes.
void press(QMessageBox *box, QMessageBox::StandardButton answer)
{
    QAbstractButton *button = answer == QMessageBox::NoButton ? nullptr : box->button(answer);
    if (!button)
        button =
            box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->buttons().value(0);
    // A box without buttons gives a null pointer from value(0), and nothing is clicked.
    if (button)
        button->click();
}

} // namespace

BoxAnswerer::BoxAnswerer(QList<QMessageBox::StandardButton> answers) : m_answers(std::move(answers))
{
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_timer.start(PollMilliseconds);
}

void BoxAnswerer::poll()
{
    ++m_looks;
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    auto *box = qobject_cast<QMessageBox *>(modal);
    // A window of another kind takes no answer from the list, so the next message box still gets
    // the one meant for it.
    if (!box) {
        SeenBox other;
        other.ran = true;
        other.className = QString::fromLatin1(modal->metaObject()->className());
        seen.append(other);
        modal->close();
        return;
    }
    seen.append(describe(box));
    // The answer is taken before the check runs, so a box that the check closes still uses up its
    // own.
    const QMessageBox::StandardButton answer = m_answers.isEmpty() ? QMessageBox::NoButton : m_answers.takeFirst();
    if (m_check)
        m_check(box);
    if (!box->isVisible())
        return;
    // The failure is recorded without leaving the function, so press() still closes the box with a
    // fallback button.
    if (answer != QMessageBox::NoButton && !box->button(answer))
        QTest::qFail("the message box has no button for the expected answer", __FILE__, __LINE__);
    press(box, answer);
}

} // namespace TestSupport
