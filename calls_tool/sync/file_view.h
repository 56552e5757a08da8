// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The records a sync needs of the data file, taken from it while it is read
// under its shared lock: every call's hash and the bytes of the last few;
// the bytes of any other call are read again, a piece at a time, when they
// go to the database. A log of a million calls is 830 MB: it is never held.
namespace CallsTool {

struct FileView
{
    std::vector<std::uint64_t> hashes; // [p - 1] for call p
    std::vector<char> held;            // the records from heldFrom on
    std::int64_t heldFrom = 1;

    std::int64_t calls() const { return std::int64_t(hashes.size()); }
    const char *record(std::int64_t position) const;
    // The running digest of calls 1..count.
    std::uint64_t digestAt(std::int64_t count) const;
    // Makes digestAt quick: a digest kept every so many calls.
    void digest();

private:
    std::vector<std::uint64_t> m_checkpoints;
};

enum class Read { Ok, Failed, Changed };

// The whole file read at once by several threads: every call's hash, and
// the bytes of the calls after the first `holdAfter(records)`, the last
// record always among them.
Read readWhole(const QString &path, FileView &view, const std::function<std::int64_t(std::int64_t)> &holdAfter,
               QString &error);
// The whole file, holding the last calls, none of the first `known`.
Read readAfter(const QString &path, FileView &view, std::int64_t known, QString &error);
// Why the file cannot be read, in the other commands' words; empty when it can.
QString readProblem(const QString &path);

// Positions of calls, as runs of neighbours: a million new calls are one run.
class Positions
{
public:
    void add(std::int64_t position);
    std::int64_t count() const { return m_count; }
    const std::vector<std::pair<std::int64_t, std::int64_t>> &runs() const { return m_runs; } // first, last
    // The i-th position, for i from 0 up, one after the other, and the last
    // of its run.
    std::int64_t at(std::size_t i, std::int64_t &runLast) const;

private:
    std::vector<std::pair<std::int64_t, std::int64_t>> m_runs;
    std::int64_t m_count = 0;
    mutable std::size_t m_run = 0;       // where at() last was
    mutable std::int64_t m_runStart = 0; // the index of that run's first position
};

// The bytes of calls that are not held, read again from the file a piece
// of a run at a time, each checked against the hash the first read gave.
class RecordSource
{
public:
    RecordSource(const QString &path, const FileView &view) : m_path(path), m_view(&view) {}
    // Call p's bytes, p lying in a run that ends at runEnd. Always bytes:
    // blank ones when the file no longer holds the call as it was (changed,
    // cut short, gone), which changed() then says.
    const char *record(std::int64_t position, std::int64_t runEnd);
    bool changed() const { return m_changed; }

private:
    void fill(std::int64_t from, std::int64_t last);

    QString m_path;
    const FileView *m_view;
    QByteArray m_piece;
    std::int64_t m_from = 0; // the first call m_piece holds, 0 for none
    std::int64_t m_count = 0;
    bool m_changed = false;
};

} // namespace CallsTool
