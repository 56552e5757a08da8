// SPDX-License-Identifier: MIT
#include "file_lock.h"

#include "data_file_detail.h"
#include "posix_io.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace PhoneData::detail {

namespace {

std::chrono::milliseconds lockWait{5000};

void wakeUp(int) {}

int wakeSignal()
{
    return SIGRTMIN + 4;
}

// A signal every few milliseconds to this thread only, so that a blocking
// lock request comes back to look at the clock. The kernel queues blocked
// requests, so each copy gets its turn; polling a non-blocking request would
// let a busy copy take the lock again before the waiting one looks.
class WakeTimer
{
public:
    WakeTimer()
    {
        static const bool handled = [] {
            struct sigaction action = {};
            action.sa_handler = wakeUp;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0; // no SA_RESTART: the wait must be interrupted
            return ::sigaction(wakeSignal(), &action, nullptr) == 0;
        }();
        if (!handled)
            return;
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, wakeSignal());
        if (::pthread_sigmask(SIG_UNBLOCK, &wake, &m_mask) != 0)
            return;
        m_unblocked = true;
        struct sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wakeSignal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0)
            return;
        // Set field by field: clang-format 14 and 19 lay out a nested braced
        // initialiser of a struct differently.
        struct itimerspec every = {};
        every.it_value.tv_nsec = 20'000'000;
        every.it_interval = every.it_value;
        m_running = ::timer_settime(m_timer, 0, &every, nullptr) == 0;
        if (!m_running)
            ::timer_delete(m_timer);
    }
    ~WakeTimer()
    {
        if (m_running)
            ::timer_delete(m_timer);
        if (m_unblocked)
            ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;

    bool running() const { return m_running; }

private:
    timer_t m_timer{};
    sigset_t m_mask{};
    bool m_unblocked = false;
    bool m_running = false;
};

bool heldElsewhere(int error)
{
    return error == EAGAIN || error == EACCES || error == EINTR;
}

// In a program with windows, the thread that waits is theirs: between two
// tries it lets them paint and answer the screen reader, but takes no key
// or mouse input, so no second operation can be asked for meanwhile.
bool windowsWait()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && app->thread() == QThread::currentThread();
}

// The wake signal is held back while the windows' events are handled, so
// that it interrupts only the lock request, not a call of the window system.
void handleWindowEvents()
{
    sigset_t wake;
    sigset_t previous;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    const bool held = ::pthread_sigmask(SIG_BLOCK, &wake, &previous) == 0;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (held)
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Set while this thread waits for a lock: whatever an event handler runs in
// that time must not start another operation on the file.
thread_local bool waiting = false;

class Waiting
{
public:
    Waiting() { waiting = true; }
    ~Waiting() { waiting = false; }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
};

// Whether the lock that stands in the way is a reader's (the companion tool
// or a browser paging): only a writer can be waiting for one.
bool holderReads(int fd, const struct flock &wanted)
{
    struct flock holder = wanted;
    return ::fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type == F_RDLCK;
}

} // namespace

void setLockWait(std::chrono::milliseconds wait)
{
    lockWait = wait;
}

Status lockFile(int fd, short type, const QString &path)
{
    if (waiting)
        return Status::failure(
            QStringLiteral("Dialvane is still waiting for %1 in another operation").arg(nameOf(path)), EBUSY);
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (sysLock(fd, F_OFD_SETLK, lock) == 0)
        return Status::success();
    if (!heldElsewhere(errno))
        return systemError(QStringLiteral("Cannot lock"), path, errno);

    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    const bool windows = windowsWait();
    const Waiting guard;
    WakeTimer timer;
    for (;;) {
        if (windows)
            handleWindowEvents();
        if (sysLock(fd, timer.running() ? F_OFD_SETLKW : F_OFD_SETLK, lock) == 0)
            return Status::success();
        if (!heldElsewhere(errno))
            return systemError(QStringLiteral("Cannot lock"), path, errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return Status::failure(holderReads(fd, lock)
                                       ? QStringLiteral("another copy of Dialvane is reading %1").arg(nameOf(path))
                                       : QStringLiteral("another copy of Dialvane is writing to %1").arg(nameOf(path)),
                                   EAGAIN);
        if (!timer.running())
            ::usleep(2000);
    }
}

} // namespace PhoneData::detail
