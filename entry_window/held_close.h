// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

// A request to close the window that comes while a Submit runs waits for the
// Submit. The store's wait for another copy's lock leaves the window system's
// input queued, the close request with it (the toolkit counts it as input),
// and once the Submit's box is up the toolkit would drop the request, since
// the box blocks the window. So the queued input is taken in before the box
// comes up: a close of the window is kept, and keys and clicks are dropped,
// as the box would drop them. The Submit then decides what to do with the
// request.
class HeldClose : public QObject
{
public:
    explicit HeldClose(QWidget *window);
    ~HeldClose() override;
    HeldClose(const HeldClose &) = delete;
    HeldClose &operator=(const HeldClose &) = delete;

    // Handles what has queued up meanwhile, without any key or click.
    void takeQueuedInput();

    // Lets closes through again; says whether one was asked for meanwhile.
    bool release();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_holding = true;
    bool m_dropInput = false;
    bool m_requested = false;
};
