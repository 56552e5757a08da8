// SPDX-License-Identifier: MIT
#include "sync/log_identity.h"

#include "sync/database.h"
#include "sync/file_view.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace CallsTool {

namespace {

// A log row's columns as LogRow takes them; $1 is the desk. The last
// position is the desk's among the log's top few rows, which the key's index
// gives at once: asked for the desk's top row, a PostgreSQL that has no
// statistics of the table yet (before its first ANALYZE) combines two indexes
// over every row of the log (190 ms at 200,000 calls). Should all those few
// be another desk's, the file is compared call by call.
const char *const LogColumns =
    "SELECT id, calls, digest, head_hash, CASE WHEN is_current THEN 1 ELSE 0 END, "
    "COALESCE((SELECT MAX(position) FROM (SELECT position, desk FROM calls WHERE log_id = logs.id "
    "ORDER BY position DESC LIMIT 16) AS top WHERE desk = $1), 0) FROM logs ";

LogRow logRow(const SqlRow &row)
{
    return LogRow{row[0].toLongLong(),
                  row[1].toLongLong(),
                  std::uint64_t(row[2].toLongLong()),
                  std::uint64_t(row[3].toLongLong()),
                  row[4] == "1",
                  row[5].toLongLong()};
}

} // namespace

std::optional<FileId> fileId(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId{std::int64_t(info.st_dev), std::int64_t(info.st_ino)};
}

bool findLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, std::optional<LogRow> &log)
{
    std::vector<SqlRow> rows;
    if (!db.exec((QByteArray(LogColumns)
                  + "WHERE desk = $1 AND device = $2 AND inode = $3 ORDER BY is_current DESC, id DESC LIMIT 1")
                     .constData(),
                 {desk, id.device, id.inode}, &rows))
        return false;
    if (!rows.empty())
        log = logRow(rows.front());
    return true;
}

bool storedHashes(SyncDatabase &db, const QByteArray &desk, std::int64_t logId, std::int64_t calls,
                  std::vector<std::uint64_t> &stored, std::vector<bool> &present)
{
    // A range of positions at a time, so that a log of a million calls is
    // never one answer of a million rows.
    constexpr std::int64_t Chunk = 16384;
    stored.assign(std::size_t(std::max<std::int64_t>(calls, 0)), 0);
    present.assign(stored.size(), false);
    std::vector<SqlRow> rows;
    for (std::int64_t from = 1; from <= calls; from += Chunk) {
        const std::int64_t last = std::min(calls, from + Chunk - 1);
        rows.clear();
        if (!db.exec("SELECT position, record_hash FROM calls WHERE desk = $1 AND log_id = $2 AND position "
                     "BETWEEN $3 AND $4",
                     {desk, logId, from, last}, &rows))
            return false;
        for (const SqlRow &row : rows) {
            const std::int64_t position = row[0].toLongLong();
            // The query holds them to the range; a database that answers
            // otherwise is not believed.
            if (position < from || position > last)
                continue;
            stored[std::size_t(position - 1)] = std::uint64_t(row[1].toLongLong());
            present[std::size_t(position - 1)] = true;
        }
    }
    return true;
}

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

bool findCopiedLog(SyncDatabase &db, const QByteArray &desk, const FileId &id, const FileView &view,
                   std::optional<LogRow> &log)
{
    const std::int64_t calls = view.calls();
    if (calls == 0)
        return true;
    std::vector<SqlRow> rows;
    // The head and the count narrow it to a few rows; the digest of that
    // many calls decides.
    if (!db.exec((QByteArray(LogColumns)
                  + "WHERE desk = $1 AND head_hash = $2 AND calls BETWEEN 1 AND $3 ORDER BY calls DESC, id DESC "
                    "LIMIT 64")
                     .constData(),
                 {desk, std::int64_t(view.hashes[0]), calls}, &rows))
        return false;
    for (const SqlRow &row : rows) {
        const LogRow found = logRow(row);
        if (found.calls < 1 || found.calls > calls || view.digestAt(found.calls) != found.digest)
            continue;
        log = found;
        return db.exec("UPDATE logs SET device = $3, inode = $4 WHERE id = $1 AND desk = $2",
                       {found.id, desk, id.device, id.inode});
    }
    return true;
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

bool moveLog(SyncDatabase &db, const QByteArray &desk, std::int64_t from, std::int64_t &to)
{
    std::vector<SqlRow> rows;
    if (!db.exec("INSERT INTO logs (desk, device, inode, head_hash, calls, digest, is_current, first_seen) "
                 "SELECT desk, device, inode, head_hash, calls, digest, is_current, first_seen FROM logs "
                 "WHERE id = $1 AND desk = $2 RETURNING id",
                 {from, desk}, &rows)
        || rows.empty())
        return false;
    to = rows.front().front().toLongLong();
    return db.exec("UPDATE calls SET log_id = $3 WHERE log_id = $1 AND desk = $2", {from, desk, to})
           && db.exec("UPDATE logs SET is_current = FALSE WHERE id = $1 AND desk = $2", {from, desk});
}

bool extends(const LogRow &log, const FileView &view)
{
    return log.current && log.calls >= 0 && log.lastPosition == log.calls && view.calls() >= log.calls
           && view.digestAt(log.calls) == log.digest;
}

} // namespace CallsTool
