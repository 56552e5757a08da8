// SPDX-License-Identifier: MIT
#include "file_size_limit.h"

#include <csignal>

namespace TestSupport {

// Lowers the process's file size limit, either for good or for the lifetime of an object that
// saves the old state and puts it back once.
bool cutFileSizeAt(rlim_t bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // The hard limit stays as it was, so an unprivileged process can raise the soft one again in
    // lift().
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_ok = cutFileSizeAt(bytes);
}

void FileSizeLimit::lift()
{
    if (m_lifted)
        return;
    m_lifted = true;
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    // The old handler returns after the limit, so no write meets the lowered limit with the signal
    // live.
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace TestSupport
