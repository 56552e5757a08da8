// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The records a sync needs of the data file, taken from it while it is read
// under its shared lock: every call's hash, and the bytes of those that go to
// the database.
namespace CallsTool {

// The records a run needs, taken from the file while it is read: every
// record's hash, and the bytes of those that go to the database.
struct FileView
{
    std::vector<std::uint64_t> hashes;  // [p - 1] for call p
    std::vector<std::uint64_t> digests; // [p] after calls 1..p; [0] is 0
    std::vector<char> held;
    std::vector<std::int64_t> heldAt; // [p - 1]: offset into held, or -1

    std::int64_t calls() const { return std::int64_t(hashes.size()); }
    const char *record(std::int64_t position) const
    {
        const std::int64_t at = heldAt[std::size_t(position - 1)];
        return at >= 0 ? held.data() + at : nullptr;
    }
    // Fills digests from hashes.
    void digest();
};

enum class Read { Ok, Failed, Changed };

// One read of the file. Records are held for the positions `wanted` says yes
// to; `expect`, when given, are the hashes an earlier read saw, and a
// difference ends the read as a changed file.
Read readFile(const QString &path, FileView &view, const std::function<bool(std::int64_t, std::uint64_t)> &wanted,
              const std::vector<std::uint64_t> *expect, QString &error);
// The whole file read at once by several threads: every call's hash, and
// the bytes of the calls after the first `holdAfter(records)`, the last
// record always among them.
Read readWhole(const QString &path, FileView &view, const std::function<std::int64_t(std::int64_t)> &holdAfter,
               QString &error);
// The whole file, holding the calls after the first `known`.
Read readAfter(const QString &path, FileView &view, std::int64_t known, QString &error);
// Whether the bytes of every call from `from` on are held.
bool held(const FileView &view, std::int64_t from);

} // namespace CallsTool
