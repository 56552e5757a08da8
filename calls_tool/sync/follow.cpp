// SPDX-License-Identifier: MIT
// The --follow watcher: inotify on the data file's folder, a sync for each
// change, and the growing pause while the database cannot be reached.
#include "sync/follow.h"

#include "cli/exit_status.h"
#include "sync/database.h"
#include "sync/open_database.h"
#include "sync/outcome.h"
#include "sync/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace CallsTool {

namespace {

using Clock = std::chrono::steady_clock;

// Watches the data file's folder; the file itself may be replaced or be
// missing for a while. Below zero when it cannot, having said why.
int watchFolder(const QFileInfo &file)
{
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watcher < 0) {
        say(QStringLiteral("cannot watch for changes: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    if (::inotify_add_watch(watcher, folder.constData(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                | IN_ATTRIB | IN_MOVE_SELF)
        < 0) {
        say(QString::fromLocal8Bit(folder) + QStringLiteral(": cannot watch for changes: ")
            + QString::fromLocal8Bit(std::strerror(errno)));
        ::close(watcher);
        return -1;
    }
    return watcher;
}

// What the waiting events say: whether one was about the data file (or
// events were lost, which may have hidden one), and whether the folder
// itself is gone from under its name: removed, moved away, or its file
// system unmounted.
struct Events
{
    bool touched = false;
    bool folderGone = false;
};

Events drainEvents(int watcher, const QByteArray &name)
{
    Events events;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(watcher, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            inotify_event event = {};
            std::memcpy(&event, buffer + at, sizeof event);
            const char *eventName = buffer + at + sizeof(inotify_event);
            if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && name == eventName))
                events.touched = true;
            // The kernel drops a watch whose folder was removed or unmounted
            // (IN_IGNORED); a moved folder is still watched, but under
            // another name.
            if (event.mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT))
                events.folderGone = true;
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
    return events;
}

// The state between syncs: the database handle, what was last said about
// the database and the file, and when to try again.
class Follower
{
public:
    explicit Follower(const SyncOptions &options) : m_options(options) {}

    // One sync when one is due; false when the database refuses for good.
    bool step()
    {
        if (!m_pending || Clock::now() < m_nextTry)
            return true;
        m_pending = false;
        QString error;
        Outcome outcome = Outcome::DatabaseLost;
        Counts counts;
        bool retry = true;
        if (!m_db)
            m_db = openDatabase(m_options.database, error, &retry);
        if (!m_db && !retry)
            outcome = Outcome::DatabaseRefused;
        if (m_db) {
            outcome = syncRun(*m_db, m_options.desk, m_options.path, counts, error);
            // An SQLite file is opened afresh for each sync: a handle
            // kept open would go on writing into a file removed or
            // replaced under its name, where nobody sees the calls.
            if (m_db->kind() == DatabaseKind::Sqlite && outcome != Outcome::DatabaseRefused)
                m_db.reset();
        }
        if (outcome == Outcome::DatabaseLost || outcome == Outcome::DatabaseRefused)
            return databaseFailed(outcome, error);
        synced(outcome, counts, error);
        return true;
    }

    // How long poll may sleep: until the next try, or for ever.
    int timeout() const
    {
        if (!m_pending)
            return -1;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_nextTry - Clock::now()).count();
        return int(std::max<long long>(0, wait));
    }

    // A change to the data file: a sync is due.
    void wake() { m_pending = true; }

private:
    // What would fail again the same way (a password, a role or TLS
    // refused, a right not given) ends the follower with its reason;
    // anything else is tried again until it passes.
    bool databaseFailed(Outcome outcome, const QString &error)
    {
        if (outcome == Outcome::DatabaseRefused) {
            say(QStringLiteral("the database: ") + error);
            return false;
        }
        if (!m_databaseDown)
            say(QStringLiteral("the database: %1; trying again until it answers").arg(error));
        m_databaseDown = true;
        m_db.reset();
        m_pending = true;
        m_nextTry = Clock::now() + m_pause;
        m_pause = std::min(m_pause * 2, std::chrono::milliseconds(30000));
        return true;
    }

    void synced(Outcome outcome, const Counts &counts, const QString &error)
    {
        if (m_databaseDown)
            say(QStringLiteral("the database answers again"));
        m_databaseDown = false;
        m_pause = std::chrono::milliseconds(250);
        if (outcome == Outcome::FileFailed) {
            // A missing file is waited for: the folder's next change
            // (the file made again, or put back) wakes the sync.
            if (!m_fileMissing)
                say(error + QStringLiteral("; waiting for it"));
            m_fileMissing = true;
        } else {
            m_fileMissing = false;
            if (counts.any())
                say(countsText(counts, m_options.desk), STDOUT_FILENO);
        }
    }

    const SyncOptions &m_options;
    std::unique_ptr<SyncDatabase> m_db;
    bool m_pending = true;
    bool m_databaseDown = false;
    bool m_fileMissing = false;
    std::chrono::milliseconds m_pause{250};
    Clock::time_point m_nextTry = Clock::now();
};

} // namespace

// Keeps the database up to date: each change to the data file's folder (a
// Submit, a write-back, Delete all, a restore) wakes a sync. A database that
// cannot be reached is tried again with a growing pause; since every sync
// compares the whole file, nothing is lost in the meantime. Ends (status 2)
// when the folder itself goes; the user service then starts it again later.
int follow(const SyncOptions &options)
{
    const QFileInfo file(options.path);
    const int watcher = watchFolder(file);
    if (watcher < 0)
        return ExitUnreadable;
    const QByteArray name = QFile::encodeName(file.fileName());
    Follower follower(options);
    for (;;) {
        if (!follower.step()) {
            ::close(watcher);
            return ExitCannotWrite;
        }
        pollfd poll = {watcher, POLLIN, 0};
        const int ready = ::poll(&poll, 1, follower.timeout());
        if (ready < 0 && errno != EINTR) {
            say(QStringLiteral("cannot watch for changes: ") + QString::fromLocal8Bit(std::strerror(errno)));
            ::close(watcher);
            return ExitUnreadable;
        }
        if (ready <= 0)
            continue;
        const Events events = drainEvents(watcher, name);
        if (events.folderGone) {
            // No change to the file could wake a sync any more: waiting
            // would look like following while following nothing.
            say(QDir::toNativeSeparators(file.absolutePath())
                + QStringLiteral(": the folder was removed, moved or unmounted; no longer following"));
            ::close(watcher);
            return ExitUnreadable;
        }
        if (events.touched)
            follower.wake();
    }
}

} // namespace CallsTool
