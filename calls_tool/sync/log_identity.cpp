// SPDX-License-Identifier: MIT
#include "sync/log_identity.h"

#include "sync/database.h"
#include "sync/file_view.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace CallsTool {

std::optional<FileId> fileId(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId{std::int64_t(info.st_dev), std::int64_t(info.st_ino)};
}

// The newest log row for the file behind the name, if there is one.
bool findLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, std::optional<LogRow> &log)
{
    std::vector<SqlRow> rows;
    if (!db.exec("SELECT id, calls, digest, head_hash, CASE WHEN is_current THEN 1 ELSE 0 END, "
                 "(SELECT COALESCE(MAX(position), 0) FROM calls WHERE log_id = logs.id) FROM logs "
                 "WHERE desk = $1 AND device = $2 AND inode = $3 ORDER BY id DESC LIMIT 1",
                 {desk, id.device, id.inode}, &rows))
        return false;
    if (!rows.empty()) {
        const SqlRow &row = rows.front();
        log = LogRow{row[0].toLongLong(),
                     row[1].toLongLong(),
                     std::uint64_t(row[2].toLongLong()),
                     std::uint64_t(row[3].toLongLong()),
                     row[4] == "1",
                     row[5].toLongLong()};
    }
    return true;
}

// The hash of each call the log has rows for, by position.
bool storedHashes(SyncDatabase &db, std::int64_t logId, std::vector<std::uint64_t> &stored, std::vector<bool> &present)
{
    std::vector<SqlRow> rows;
    if (!db.exec("SELECT position, record_hash FROM calls WHERE log_id = $1", {logId}, &rows))
        return false;
    for (const SqlRow &row : rows) {
        const auto position = std::size_t(row[0].toLongLong());
        if (position < 1)
            continue;
        if (position > stored.size()) {
            stored.resize(position, 0);
            present.resize(position, false);
        }
        stored[position - 1] = std::uint64_t(row[1].toLongLong());
        present[position - 1] = true;
    }
    return true;
}

// The same inode is the same log when it still shares a call with it
// at the same position, or the log had none yet; an inode the file
// system gave again to a new log shares none. An empty file there is
// a new log too: Dialvane empties a log only by moving it away.
bool sameLog(const LogRow &log, const FileView &view, const std::vector<std::uint64_t> &stored,
             const std::vector<bool> &present)
{
    const std::int64_t calls = view.calls();
    bool same = calls > 0 && (log.lastPosition == 0 || log.head == view.hashes[0]);
    if (calls == 0)
        same = log.lastPosition == 0;
    for (std::int64_t p = 0; calls > 0 && !same && p < std::min<std::int64_t>(calls, std::int64_t(stored.size()));
         ++p)
        same = present[std::size_t(p)] && stored[std::size_t(p)] == view.hashes[std::size_t(p)];
    return same;
}

bool newLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, std::int64_t &logId)
{
    std::vector<SqlRow> rows;
    if (!db.exec("INSERT INTO logs (desk, device, inode, head_hash, calls, digest, is_current) "
                 "VALUES ($1, $2, $3, 0, 0, 0, FALSE) RETURNING id",
                 {desk, id.device, id.inode}, &rows)
        || rows.empty())
        return false;
    logId = rows.front().front().toLongLong();
    return true;
}

// The file holds the log row's calls as they were synced, and maybe more.
bool extends(const LogRow &log, const FileView &view)
{
    return log.current && log.lastPosition == log.calls && view.calls() >= log.calls
           && view.digests[std::size_t(log.calls)] == log.digest;
}

} // namespace CallsTool
