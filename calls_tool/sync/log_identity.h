// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Which log of the desk the data file is: the log rows the database keeps,
// each known by the file's device and inode and by its calls. Only the desk's
// own rows count: a row another desk put in the log, or one at a position the
// file cannot hold, is never taken for one of the log's calls.
namespace CallsTool {

class SyncDatabase;
struct FileView;

// The file behind the name now: a new inode is a new log (Delete all moves
// the old file away), the same inode back again is the old log restored.
struct FileId
{
    std::int64_t device = 0;
    std::int64_t inode = 0;
    bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId &other) const { return !(*this == other); }
};
// Empty when the name leads to no file.
std::optional<FileId> fileId(const QString &path);

struct LogRow
{
    std::int64_t id = 0;
    std::int64_t calls = 0;
    std::uint64_t digest = 0;
    std::uint64_t head = 0;
    bool current = false;
    std::int64_t lastPosition = 0; // of the desk's rows; more than calls once the file shrank
};

// The log row for the file behind the name, if there is one: the desk's
// current log when it has that inode, else the newest that has.
bool findLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, std::optional<LogRow> &log);

// The hash of each call of the desk's the log has rows for, by position,
// for positions 1 to calls.
bool storedHashes(SyncDatabase &db, const QByteArray &desk, std::int64_t logId, std::int64_t calls,
                  std::vector<std::uint64_t> &stored, std::vector<bool> &present);

// The same inode is the same log when it still shares a call with it
// at the same position, or the log had none yet; an inode the file
// system gave again to a new log shares none. An empty file there is
// a new log too: Dialvane empties a log only by moving it away.
bool sameLog(const LogRow &log, const FileView &view, const std::vector<std::uint64_t> &stored,
             const std::vector<bool> &present);

// A log of the desk's whose calls, all of them as they were synced, the
// file begins with: the log copied back over another file (a restore by
// copy keeps the inode of the file it overwrote). Its row then takes the
// file's device and inode.
bool findCopiedLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, const FileView &view,
                   std::optional<LogRow> &log);

// A new log row for the file, not yet current: its id into logId.
bool newLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, std::int64_t &logId);

// The log under a new id, with the desk's calls of it: for a log where
// another desk's row holds the key of the log's next call.
bool moveLog(SyncDatabase &db, const QByteArray &desk, std::int64_t from, std::int64_t &to);

// The file holds the log row's calls as they were synced, and maybe more.
bool extends(const LogRow &log, const FileView &view);

} // namespace CallsTool
