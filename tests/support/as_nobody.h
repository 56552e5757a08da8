// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>

#include <sys/types.h>

namespace TestSupport {

// The unprivileged users the cases run as: numeric ids need no passwd entry.
// Nobody is the user the program runs as; Other is a second one (a colleague
// in a shared folder).
constexpr uid_t NobodyId = 65534;
constexpr uid_t OtherId = 65533;

// The one way these tests leave root: in a child process, before it runs
// anything, become uid and gid id with no supplementary groups. Does nothing
// when not running as root; false if the kernel refused.
bool becomeUser(uid_t id);

// For a QProcess::setChildProcessModifier: becomeUser(NobodyId), or exit the
// child at once with a message on its standard error.
void becomeNobodyOrExit();

// The same, and the child allowed one process (RLIMIT_NPROC), so that what it
// runs can start no thread: as under a desk account's ulimit -u.
void becomeNobodyWithOneProcessOrExit();

// While one lives, the tools a case starts run with a sanitizer build's leak
// check off: the check needs a thread of its own at exit, which a process
// under becomeNobodyWithOneProcessOrExit cannot have.
class LeakCheckOff
{
public:
    LeakCheckOff();
    ~LeakCheckOff();
    LeakCheckOff(const LeakCheckOff &) = delete;
    LeakCheckOff &operator=(const LeakCheckOff &) = delete;

private:
    QByteArray m_before;
};

// Root writes through any file mode, so a case that needs a real write failure
// calls this when it runs as root, and returns: the current test function (and
// data row) runs again, on its own, in a child process as the user "nobody"
// (uid and gid 65534, no groups). The case passes only if the child ran it and
// it passed there; a child that skipped it, or ran nothing, fails it.
void checkAsNobody(const QObject *testCase);

} // namespace TestSupport
