// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <cstring>
#include <memory>

// Buffered output of dialvane-calls: written to a file descriptor in blocks
// of about 1 MiB as the calls stream by, or kept in memory (fd -1) for a
// short text. Writes through a raw pointer: an export appends hundreds of
// millions of bytes, and a call per byte would cost more than the decoding.
// Callers reserve() the most a step can write first; a line whose end trims
// spaces reserves its whole length at its start, so the trim never meets
// bytes already written out.
namespace CallsTool {

class Writer
{
public:
    explicit Writer(int fd = -1);
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() = default;

    void reserve(std::size_t bytes)
    {
        if (static_cast<std::size_t>(m_end - m_p) < bytes)
            makeRoom(bytes);
    }
    void put(char c) { *m_p++ = c; }
    void put(const char *data, std::size_t size)
    {
        std::memcpy(m_p, data, size);
        m_p += size;
    }
    // A whole text (a summary, a report's page) may be longer than the
    // buffer: it makes its own room.
    void put(const QByteArray &bytes)
    {
        reserve(static_cast<std::size_t>(bytes.size()));
        put(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    void spaces(std::ptrdiff_t count)
    {
        if (count > 0) {
            std::memset(m_p, ' ', static_cast<std::size_t>(count));
            m_p += count;
        }
    }
    // Where the next byte goes, for a line laid out in place once reserve()
    // made room for it; advance() then takes the bytes written there.
    char *cursor() { return m_p; }
    void advance(std::size_t bytes) { m_p += bytes; }
    // Drops the spaces that padding left at the end of a line.
    void endLine()
    {
        while (m_p > m_buffer.get() && m_p[-1] == ' ')
            --m_p;
        *m_p++ = '\n';
    }

    // Writes out what is buffered; false (and error() set) once a write failed.
    bool flush();
    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }
    // The bytes of a writer without a file descriptor.
    QByteArray bytes() const;

private:
    void makeRoom(std::size_t bytes);

    int m_fd;
    int m_error = 0;
    std::size_t m_capacity = 0;
    std::unique_ptr<char[]> m_buffer;
    char *m_p = nullptr;
    char *m_end = nullptr;
    QByteArray m_memory;
};

} // namespace CallsTool
