#pragma once

#include <QObject>

namespace TestSupport {

// Root writes through any file mode, so a case that needs a real write failure
// calls this when it runs as root, and returns: the current test function (and
// data row) runs again, on its own, in a child process as the user "nobody"
// (uid and gid 65534, no groups). The case passes only if the child ran it and
// it passed there; a child that skipped it, or ran nothing, fails it.
void checkAsNobody(const QObject *testCase);

} // namespace TestSupport
