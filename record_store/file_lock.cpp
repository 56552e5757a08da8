// SPDX-License-Identifier: MIT
#include "file_lock.h"

#include "data_file_detail.h"
#include "posix_io.h"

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

} // namespace

void setLockWait(std::chrono::milliseconds wait)
{
    lockWait = wait;
}

Status lockFile(int fd, short type, const QString &path)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (sysLock(fd, F_OFD_SETLK, lock) == 0)
        return Status::success();
    if (!heldElsewhere(errno))
        return systemError(QStringLiteral("Cannot lock"), path, errno);

    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    WakeTimer timer;
    for (;;) {
        if (sysLock(fd, timer.running() ? F_OFD_SETLKW : F_OFD_SETLK, lock) == 0)
            return Status::success();
        if (!heldElsewhere(errno))
            return systemError(QStringLiteral("Cannot lock"), path, errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return Status::failure(QStringLiteral("another copy of Dialvane is writing to %1").arg(nameOf(path)),
                                   EAGAIN);
        if (!timer.running())
            ::usleep(2000);
    }
}

} // namespace PhoneData::detail
