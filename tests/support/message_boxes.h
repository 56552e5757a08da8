#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace TestSupport {

// What a message box showed.
struct SeenBox
{
    bool ran = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers the message boxes that come up while it lives, in order, and records
// what each showed. A box beyond the expected answers, or without the button
// meant for it, is still recorded and closed with its default button, so a
// test fails on what it saw instead of hanging.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers = {});
    QList<SeenBox> seen;

private:
    void poll();

    QList<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};

// Arm before the action that shows the box: polls for the modal box, records
// it and presses OK, giving up after a few seconds so a missing box cannot hang
// a later case. A box without an OK button fails the test.
void answerNextBox(SeenBox *seen);

} // namespace TestSupport
