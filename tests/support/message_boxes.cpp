#include "message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

namespace TestSupport {

namespace {

constexpr int PollMilliseconds = 5;
constexpr qint64 GiveUpMilliseconds = 5000;

QMessageBox *shownBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

SeenBox describe(const QMessageBox *box)
{
    SeenBox seen;
    seen.ran = true;
    seen.text = box->text();
    seen.title = box->windowTitle();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
    return seen;
}

// The answer's button, or else the default (or first) one, so the box closes.
void press(QMessageBox *box, QMessageBox::StandardButton answer)
{
    QAbstractButton *button = answer == QMessageBox::NoButton ? nullptr : box->button(answer);
    if (!button)
        button = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton())
                                      : box->buttons().value(0);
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
    QMessageBox *box = shownBox();
    if (!box)
        return;
    seen.append(describe(box));
    press(box, m_answers.isEmpty() ? QMessageBox::NoButton : m_answers.takeFirst());
}

void answerNextBox(SeenBox *seen)
{
    auto *poll = new QTimer;
    QElapsedTimer deadline;
    deadline.start();
    poll->setInterval(PollMilliseconds);
    QObject::connect(poll, &QTimer::timeout, [poll, deadline, seen] {
        QMessageBox *box = shownBox();
        if (!box && deadline.elapsed() < GiveUpMilliseconds)
            return;
        poll->stop();
        poll->deleteLater();
        if (!box)
            return;
        *seen = describe(box);
        if (!box->button(QMessageBox::Ok))
            QTest::qFail("the message box has no OK button to answer it with", __FILE__, __LINE__);
        press(box, QMessageBox::Ok);
    });
    poll->start();
}

} // namespace TestSupport
