// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace TestSupport {

// What a modal window showed. For one that is not a message box only
// className is filled in.
struct SeenBox
{
    bool ran = false;
    QString className;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    int width = 0;
};

// The one way these tests answer modal windows. Create it before the action
// that shows them: while it lives it answers the message boxes that come up,
// in order, with the given buttons, and records what each showed. A box
// beyond the expected answers is still recorded and closed with its default
// button, and any other modal window is recorded and closed, so a test fails
// on what it saw instead of hanging. An expected answer the box has no button
// for fails the test.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers = {});

    // Runs on each message box while it is up, before it is answered: for
    // checks that need the live box. A box the check closes is not answered.
    void whileShown(std::function<void(QMessageBox *)> check) { m_check = std::move(check); }

    // The index-th window seen; one with ran false if there was none.
    SeenBox box(int index = 0) const { return seen.value(index); }
    // How often it has looked for a window: more than zero once the event
    // loop has turned with it watching.
    int looks() const { return m_looks; }

    QList<SeenBox> seen;

private:
    void poll();

    QList<QMessageBox::StandardButton> m_answers;
    std::function<void(QMessageBox *)> m_check;
    QTimer m_timer;
    int m_looks = 0;
};

} // namespace TestSupport
