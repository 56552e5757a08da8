// SPDX-License-Identifier: MIT
#pragma once

#include <sys/resource.h>

namespace TestSupport {

// Cuts every file this process writes from now on at bytes, as a full disk
// would; false if the limit was refused. Only the limit: for a child about to
// run a program that must itself turn SIGXFSZ into a failed write (the limit
// lasts through exec).
bool cutFileSizeAt(rlim_t bytes);

// The same for code of the test itself: writes past the limit fail with EFBIG
// instead of raising SIGXFSZ. The limit and the signal's handling come back
// when it ends, or on lift().
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return m_ok; }
    void lift();

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
    bool m_lifted = false;
};

} // namespace TestSupport
