// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

// A request to close the window that comes while one of its operations runs
// waits for the operation. The store's wait for another copy's lock handles
// the window system's events but leaves its input queued: on some platforms
// the close request comes through meanwhile and would delete the window
// under the running handler; on others it is queued with the input (the
// toolkit counts it as input), and once a box is up over the window the
// toolkit would drop it, since the box blocks the window. So a close of the
// window is kept until release, and takeQueuedInput, called before a box
// comes up, takes in what is queued: a close is kept, keys and clicks are
// dropped, as the box would drop them. The operation then decides what to
// do with the request.
class HeldClose : public QObject
{
public:
    explicit HeldClose(QWidget *window);
    ~HeldClose() override;
    HeldClose(const HeldClose &) = delete;
    HeldClose &operator=(const HeldClose &) = delete;

    // Handles what has queued up meanwhile, without any key or click, while
    // any window holds its close: each such window keeps its own. One
    // window's operation may put up a box while another's close is held (the
    // browser's opening read runs within the main window's View records).
    // Does nothing while no close is held.
    static void takeQueuedInput();

    // Lets closes through again; says whether one was asked for meanwhile
    // (only the first time: a second release says no).
    bool release();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_holding = true;
    bool m_requested = false;
};
