// SPDX-License-Identifier: MIT
#include "format/writer.h"

#include <cerrno>

#include <unistd.h>

namespace CallsTool {

namespace {

constexpr std::size_t Block = std::size_t(1) << 20;

} // namespace

Writer::Writer(int fd) : m_fd(fd), m_capacity(fd < 0 ? 4096 : Block), m_buffer(new char[m_capacity])
{
    m_p = m_buffer.get();
    m_end = m_p + m_capacity;
}

bool Writer::flush()
{
    const char *data = m_buffer.get();
    std::size_t size = static_cast<std::size_t>(m_p - data);
    m_p = m_buffer.get();
    if (m_fd < 0) {
        m_memory.append(data, static_cast<qsizetype>(size));
        return true;
    }
    // After a failure the rest is dropped: the command stops reading soon.
    while (size > 0 && m_error == 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno != EINTR)
                m_error = errno;
            continue;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return m_error == 0;
}

void Writer::makeRoom(std::size_t bytes)
{
    flush();
    if (bytes > m_capacity) {
        m_capacity = bytes;
        m_buffer.reset(new char[m_capacity]);
        m_p = m_buffer.get();
    }
    m_end = m_buffer.get() + m_capacity;
}

QByteArray Writer::bytes() const
{
    return m_memory + QByteArray(m_buffer.get(), m_p - m_buffer.get());
}

} // namespace CallsTool
