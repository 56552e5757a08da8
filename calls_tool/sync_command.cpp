// SPDX-License-Identifier: MIT
// The one-run sync: the schema, the file read under its lock, and the
// comparison of the file with the rows the database holds.
#include "sync_command.h"

#include "calls_command.h"
#include "calls_console.h"
#include "calls_file.h"
#include "calls_text.h"
#include "phone_data.h"
#include "sync_database.h"
#include "sync_run.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace CallsTool {

namespace {

using PhoneData::RecordLength;
constexpr std::size_t Record = RecordLength;
constexpr int SchemaVersion = 1;

std::int64_t asSigned(std::uint64_t value)
{
    std::int64_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// The file behind the name now: a new inode is a new log (Delete all moves
// the old file away), the same inode back again is the old log restored.
struct FileId
{
    std::int64_t device = 0;
    std::int64_t inode = 0;
    bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId &other) const { return !(*this == other); }
};
std::optional<FileId> fileId(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId{std::int64_t(info.st_dev), std::int64_t(info.st_ino)};
}

// The tables, version 1. The two dialects differ only in the identity column
// and the type of a point in time.
const char *const SchemaTables[] = {
    "CREATE TABLE logs ("
    " id @ID,"
    " desk TEXT NOT NULL,"
    " device BIGINT NOT NULL,"
    " inode BIGINT NOT NULL,"
    " head_hash BIGINT NOT NULL,"
    " calls BIGINT NOT NULL,"
    " digest BIGINT NOT NULL,"
    " is_current BOOLEAN NOT NULL,"
    " first_seen @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " last_synced @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP)",
    "CREATE INDEX logs_file ON logs (desk, device, inode)",
    "CREATE TABLE calls ("
    " log_id BIGINT NOT NULL,"
    " position BIGINT NOT NULL,"
    " desk TEXT NOT NULL,"
    " company TEXT NOT NULL,"
    " caller TEXT NOT NULL,"
    " call_time TEXT NOT NULL,"
    " call_date TEXT NOT NULL,"
    " problem TEXT NOT NULL,"
    " response TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " taken_by TEXT NOT NULL,"
    " record_hash BIGINT NOT NULL,"
    " first_seen @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " last_changed @TIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " in_log BOOLEAN NOT NULL,"
    " PRIMARY KEY (log_id, position))",
    "CREATE INDEX calls_desk ON calls (desk, in_log)",
};

const std::vector<const char *> CallColumns{"log_id",    "position",    "desk",    "company",  "caller",
                                            "call_time", "call_date",   "problem", "response", "action",
                                            "taken_by",  "record_hash", "in_log"};

// A field as the other commands print it: decoded, its padding gone. A NUL
// byte (which no one can type) becomes U+FFFD, since PostgreSQL text cannot
// hold one.
QByteArray fieldValue(const char *record, PhoneData::Field field)
{
    QByteArray text = toUtf8(fieldSpan(record, field));
    if (text.contains('\0'))
        text.replace(QByteArray(1, '\0'), QByteArray("\xEF\xBF\xBD"));
    return text;
}

struct LogRow
{
    std::int64_t id = 0;
    std::int64_t calls = 0;
    std::uint64_t digest = 0;
    std::uint64_t head = 0;
    bool current = false;
    std::int64_t lastPosition = 0; // of the rows it has; more than calls once the file shrank
};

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
    void digest()
    {
        digests.assign(1, 0);
        digests.reserve(hashes.size() + 1);
        for (const std::uint64_t hash : hashes)
            digests.push_back(nextDigest(digests.back(), hash));
    }
};

// The last calls a read beside the database holds: the new ones, in the
// usual case of a log grown by a call or two since the last sync.
constexpr std::int64_t TailCalls = 256;

class Sync
{
public:
    Sync(SyncDatabase &db, const QString &desk, const QString &path)
        : m_db(&db), m_desk(desk.toUtf8()), m_path(path)
    {}
    // Connects to database itself, while it first reads the file.
    Sync(const QString &database, const QString &desk, const QString &path)
        : m_database(database), m_desk(desk.toUtf8()), m_path(path)
    {}

    Outcome run(Counts &counts, QString &error)
    {
        // A file replaced while it was read is read again, a few times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            bool again = false;
            const Outcome outcome = attemptOnce(counts, error, again);
            if (outcome == Outcome::Done && !again)
                return outcome;
            if (m_db)
                m_db->rollback();
            if (!again)
                return outcome;
        }
        error = m_path + QStringLiteral(": keeps being replaced while it is read");
        return Outcome::FileFailed;
    }

private:
    Outcome dbFailed(QString &error)
    {
        error = m_db->error();
        return m_db->lostConnection() ? Outcome::DatabaseLost : Outcome::DatabaseRefused;
    }

    bool ensureSchema(QString &error, bool &refused)
    {
        refused = false;
        std::vector<SqlRow> rows;
        if (!m_db->exec("CREATE TABLE IF NOT EXISTS dialvane_schema (version INTEGER NOT NULL)")
            || !m_db->exec("SELECT MAX(version) FROM dialvane_schema", {}, &rows))
            return false;
        const QByteArray version = rows.empty() ? QByteArray() : rows.front().front();
        if (!version.isEmpty()) {
            if (version.toInt() > SchemaVersion) {
                error = QStringLiteral("the database's tables are version %1, from a later release; this one "
                                       "knows version %2")
                            .arg(QString::fromUtf8(version))
                            .arg(SchemaVersion);
                refused = true;
                return false;
            }
            return true;
        }
        const bool postgres = m_db->kind() == DatabaseKind::Postgres;
        for (const char *table : SchemaTables) {
            QByteArray sql(table);
            sql.replace("@ID",
                        postgres ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY");
            sql.replace("@TIME", postgres ? "TIMESTAMPTZ" : "TEXT");
            if (!m_db->exec(sql.constData()))
                return false;
        }
        return m_db->exec("INSERT INTO dialvane_schema (version) VALUES ($1)", {std::int64_t(SchemaVersion)});
    }

    // One read of the file under its shared lock. Records are held for the
    // positions `wanted` says yes to; `expect`, when given, are the hashes an
    // earlier read saw, and a difference ends the read as a changed file.
    enum class Read { Ok, Failed, Changed };
    Read readFile(FileView &view, const std::function<bool(std::int64_t, std::uint64_t)> &wanted,
                  const std::vector<std::uint64_t> *expect, QString &error)
    {
        view = FileView();
        const std::int64_t size = QFileInfo(m_path).size();
        view.hashes.reserve(std::size_t(size / std::int64_t(Record)) + 1);
        view.heldAt.reserve(std::size_t(size / std::int64_t(Record)) + 1);
        bool changed = false;
        Shape shape;
        const ReadResult read = readCalls(
            m_path,
            [&](const char *record, std::int64_t position) {
                const std::uint64_t hash = recordHash(record);
                if (expect
                    && (position > std::int64_t(expect->size()) || (*expect)[std::size_t(position - 1)] != hash)) {
                    changed = true;
                    return false;
                }
                view.hashes.push_back(hash);
                if (wanted(position, hash)) {
                    view.heldAt.push_back(std::int64_t(view.held.size()));
                    view.held.insert(view.held.end(), record, record + Record);
                } else {
                    view.heldAt.push_back(-1);
                }
                return true;
            },
            shape);
        if (changed || (expect && read.ok && view.hashes.size() != expect->size()))
            return Read::Changed;
        if (!read.ok) {
            error = read.error;
            return Read::Failed;
        }
        view.digest();
        return Read::Ok;
    }

    // The whole file read at once by several threads, under its shared lock:
    // every call's hash, and the bytes of the calls after the first
    // `holdAfter(records)`, the last record always among them.
    Read readWhole(FileView &view, const std::function<std::int64_t(std::int64_t)> &holdAfter, QString &error)
    {
        view = FileView();
        std::int64_t from = 0;
        Shape shape;
        const ParallelReadResult read = readRecordsInParallel(
            m_path,
            [&](std::int64_t records) {
                from = std::clamp<std::int64_t>(holdAfter(records), 0, std::max<std::int64_t>(records - 1, 0));
                view.hashes.resize(std::size_t(records));
                view.heldAt.assign(std::size_t(records), -1);
                view.held.resize(std::size_t(records - from) * Record);
                for (std::int64_t p = from + 1; p <= records; ++p)
                    view.heldAt[std::size_t(p - 1)] = (p - from - 1) * std::int64_t(Record);
                return true;
            },
            [&](const char *records, std::size_t count, std::int64_t first) {
                for (std::size_t i = 0; i < count; ++i) {
                    const char *record = records + i * Record;
                    const std::int64_t position = first + std::int64_t(i);
                    view.hashes[std::size_t(position - 1)] = recordHash(record);
                    if (position > from)
                        std::memcpy(view.held.data() + std::size_t(position - from - 1) * Record, record, Record);
                }
                return true;
            },
            shape, readerThreads());
        if (read.cut)
            return Read::Changed;
        if (!read.ok) {
            error = read.error;
            return Read::Failed;
        }
        view.hashes.resize(std::size_t(shape.calls));
        view.heldAt.resize(std::size_t(shape.calls));
        view.digest();
        return Read::Ok;
    }

    // The whole file, holding the calls after the first `known`.
    Read readAfter(FileView &view, std::int64_t known, QString &error)
    {
        const auto afterKnown = [known](std::int64_t) { return known; };
        return readWhole(view, afterKnown, error);
    }

    // What a read leaves the run to do: nothing, when it may go on; else the
    // outcome, with `again` set for a file changed or replaced meanwhile.
    std::optional<Outcome> stopAfter(Read read, const FileId &id, bool &again) const
    {
        if (read == Read::Failed)
            return Outcome::FileFailed;
        if (read == Read::Changed || fileId(m_path) != id) {
            again = true;
            return Outcome::Done;
        }
        return std::nullopt;
    }

    std::vector<SqlValue> callValues(std::int64_t log, std::int64_t position, const char *record,
                                     std::uint64_t hash) const
    {
        std::vector<SqlValue> values{log, position, m_desk};
        for (const PhoneData::Field field : PhoneData::AllFields)
            values.emplace_back(fieldValue(record, field));
        values.emplace_back(asSigned(hash));
        values.emplace_back(std::int64_t(1));
        return values;
    }

    // The newest log row for the file behind the name, if there is one.
    bool findLog(const FileId &id, std::optional<LogRow> &log)
    {
        std::vector<SqlRow> rows;
        if (!m_db->exec("SELECT id, calls, digest, head_hash, CASE WHEN is_current THEN 1 ELSE 0 END, "
                        "(SELECT COALESCE(MAX(position), 0) FROM calls WHERE log_id = logs.id) FROM logs "
                        "WHERE desk = $1 AND device = $2 AND inode = $3 ORDER BY id DESC LIMIT 1",
                        {m_desk, id.device, id.inode}, &rows))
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
    bool storedHashes(std::int64_t logId, std::vector<std::uint64_t> &stored, std::vector<bool> &present)
    {
        std::vector<SqlRow> rows;
        if (!m_db->exec("SELECT position, record_hash FROM calls WHERE log_id = $1", {logId}, &rows))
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
    static bool sameLog(const LogRow &log, const FileView &view, const std::vector<std::uint64_t> &stored,
                        const std::vector<bool> &present)
    {
        const std::int64_t calls = view.calls();
        bool same = calls > 0 && (log.lastPosition == 0 || log.head == view.hashes[0]);
        if (calls == 0)
            same = log.lastPosition == 0;
        for (std::int64_t p = 0;
             calls > 0 && !same && p < std::min<std::int64_t>(calls, std::int64_t(stored.size())); ++p)
            same = present[std::size_t(p)] && stored[std::size_t(p)] == view.hashes[std::size_t(p)];
        return same;
    }

    bool newLog(const FileId &id, std::int64_t &logId)
    {
        std::vector<SqlRow> rows;
        if (!m_db->exec("INSERT INTO logs (desk, device, inode, head_hash, calls, digest, is_current) "
                        "VALUES ($1, $2, $3, 0, 0, 0, FALSE) RETURNING id",
                        {m_desk, id.device, id.inode}, &rows)
            || rows.empty())
            return false;
        logId = rows.front().front().toLongLong();
        return true;
    }

    // The file holds the log row's calls as they were synced, and maybe more.
    static bool extends(const LogRow &log, const FileView &view)
    {
        return log.current && log.lastPosition == log.calls && view.calls() >= log.calls
               && view.digests[std::size_t(log.calls)] == log.digest;
    }
    static bool held(const FileView &view, std::int64_t from)
    {
        for (std::int64_t p = from; p <= view.calls(); ++p) {
            if (!view.record(p))
                return false;
        }
        return true;
    }

    // The connection string is checked here, and not before the run, since
    // the check loads libpq: that is part of what the read waits for no more.
    Outcome connectOwn(QString &error)
    {
        if (databaseKind(m_database) == DatabaseKind::Postgres) {
            error = connectionStringProblem(m_database);
            if (!error.isEmpty())
                return Outcome::Unusable;
        }
        m_owned = openDatabase(m_database, error);
        if (!m_owned)
            return Outcome::DatabaseLost;
        m_db = m_owned.get();
        return Outcome::Done;
    }

    // Connects when the Sync was given a connection string, takes the run's
    // transaction (the lock against other syncs), makes the tables if need
    // be and finds the file's log row.
    Outcome openLog(const FileId &id, std::optional<LogRow> &log, QString &error)
    {
        if (!m_db) {
            const Outcome connected = connectOwn(error);
            if (connected != Outcome::Done)
                return connected;
        }
        if (!m_db->begin())
            return dbFailed(error);
        bool refused = false;
        if (!ensureSchema(error, refused))
            return refused ? Outcome::DatabaseRefused : dbFailed(error);
        if (!findLog(id, log))
            return dbFailed(error);
        return Outcome::Done;
    }

    Outcome attemptOnce(Counts &counts, QString &error, bool &again)
    {
        counts = Counts();
        const std::optional<FileId> id = fileId(m_path);
        if (!id) {
            // The database's failure comes first, as when the file is there.
            if (!m_db) {
                const Outcome connected = connectOwn(error);
                if (connected != Outcome::Done)
                    return connected;
            }
            // The read says why, in the words the other commands use.
            FileView view;
            const auto noCall = [](std::int64_t, std::uint64_t) { return false; };
            if (readFile(view, noCall, nullptr, error) == Read::Failed)
                return Outcome::FileFailed;
            again = true;
            return Outcome::Done;
        }

        // The usual case is the same log as last time, unchanged or grown by
        // a call. For PostgreSQL, connecting and the first queries take about
        // as long as reading the file, so the file is read meanwhile, holding
        // its last calls. Read before the transaction began, that read is used
        // only where it agrees with the rows: the calls the log row counts,
        // with its digest. Loading libpq comes first, on its own: the loader
        // remapping memory and another thread of the process running slow
        // each other down, to twice the time of both one after the other.
        std::optional<LogRow> log;
        QString dbError;
        Outcome opened = Outcome::Done;
        const auto database = [&] { opened = openLog(*id, log, dbError); };
        FileView view;
        // SQLite answers in well under a millisecond: there the file is read
        // after the row is found, under the transaction, as a first sync
        // (which holds every call) would otherwise read it twice.
        const bool beside =
            m_db ? m_db->kind() == DatabaseKind::Postgres : databaseKind(m_database) == DatabaseKind::Postgres;
        Read read = Read::Ok;
        if (beside) {
            if (!m_db)
                loadPostgresClient();
            // The database on this thread, which is running already: a new
            // thread can take a millisecond to get a processor, and the read
            // waits for nothing.
            const auto tail = [](std::int64_t records) { return records - TailCalls; };
            const auto readTail = [&] { read = readWhole(view, tail, error); };
            std::optional<std::thread> reader;
            try {
                reader.emplace(readTail);
            } catch (const std::system_error &) {
                // No thread to be had (a process limit): one after the other.
            }
            database();
            if (reader)
                reader->join();
            else
                readTail();
        } else {
            database();
            if (opened == Outcome::Done)
                read = readAfter(view, log ? log->calls : 0, error);
        }
        if (opened != Outcome::Done) {
            error = dbError;
            return opened;
        }
        if (const auto stop = stopAfter(read, *id, again))
            return *stop;
        // Anything else is read again under the transaction, so that no
        // other sync can change the rows between the read and the writes;
        // but for a file no log row knows yet, no other sync has written
        // its rows either. A read after the row was found is under it.
        const bool usable = !beside || (log ? extends(*log, view) && held(view, log->calls + 1) : held(view, 1));
        if (!usable) {
            read = readAfter(view, log ? log->calls : 0, error);
            if (const auto stop = stopAfter(read, *id, again))
                return *stop;
        }
        const std::int64_t calls = view.calls();
        if (log && extends(*log, view))
            return appendOnly(*log, view, counts, error);

        // Otherwise compare call by call with what the database holds.
        std::vector<std::uint64_t> stored;
        std::vector<bool> present;
        if (log && !storedHashes(log->id, stored, present))
            return dbFailed(error);
        std::int64_t logId = 0;
        if (log && sameLog(*log, view, stored, present))
            logId = log->id;
        else {
            if (!newLog(*id, logId))
                return dbFailed(error);
            stored.clear();
            present.clear();
        }
        auto needed = [&](std::int64_t position, std::uint64_t hash) {
            const auto i = std::size_t(position - 1);
            return i >= stored.size() || !present[i] || stored[i] != hash;
        };
        bool missing = false;
        for (std::int64_t p = 1; p <= calls && !missing; ++p)
            missing = needed(p, view.hashes[std::size_t(p - 1)]) && !view.record(p);
        if (missing) {
            // A changed call or a new log: the calls it needs are read again,
            // and the file must not have changed since the first read.
            const std::vector<std::uint64_t> first = view.hashes;
            read = readFile(view, needed, &first, error);
            if (const auto stop = stopAfter(read, *id, again))
                return *stop;
        }
        auto storedAt = [&](std::int64_t position) {
            const auto i = std::size_t(position - 1);
            return i < present.size() && present[i];
        };
        return reconcile(logId, view, needed, storedAt, counts, error);
    }

    Outcome appendOnly(const LogRow &log, const FileView &view, Counts &counts, QString &error)
    {
        const std::int64_t calls = view.calls();
        if (calls == log.calls)
            return m_db->commit() ? Outcome::Done : dbFailed(error);
        std::vector<std::int64_t> inserts;
        for (std::int64_t p = log.calls + 1; p <= calls; ++p)
            inserts.push_back(p);
        if (!insertCalls(log.id, view, inserts) || !finishLog(log.id, view))
            return dbFailed(error);
        counts.added = calls - log.calls;
        return m_db->commit() ? Outcome::Done : dbFailed(error);
    }

    Outcome reconcile(std::int64_t logId, const FileView &view,
                      const std::function<bool(std::int64_t, std::uint64_t)> &needed,
                      const std::function<bool(std::int64_t)> &known, Counts &counts, QString &error)
    {
        const std::int64_t calls = view.calls();
        // Only the file's own log is in the log now: the desk's others (the
        // log before Delete all, or before a restore) are not.
        if (!m_db->exec("UPDATE calls SET in_log = FALSE, last_changed = CURRENT_TIMESTAMP "
                        "WHERE desk = $1 AND log_id <> $2 AND in_log",
                        {m_desk, logId}))
            return dbFailed(error);
        counts.gone += m_db->affected();
        if (!m_db->exec("UPDATE logs SET is_current = FALSE WHERE desk = $1 AND id <> $2 AND is_current",
                        {m_desk, logId})
            || !m_db->exec("UPDATE calls SET in_log = FALSE, last_changed = CURRENT_TIMESTAMP "
                           "WHERE log_id = $1 AND position > $2 AND in_log",
                           {logId, calls}))
            return dbFailed(error);
        counts.gone += m_db->affected();
        if (!m_db->exec("UPDATE calls SET in_log = TRUE, last_changed = CURRENT_TIMESTAMP "
                        "WHERE log_id = $1 AND position <= $2 AND NOT in_log",
                        {logId, calls}))
            return dbFailed(error);
        counts.back += m_db->affected();

        std::vector<std::int64_t> inserts;
        for (std::int64_t p = 1; p <= calls; ++p) {
            const std::uint64_t hash = view.hashes[std::size_t(p - 1)];
            if (!needed(p, hash))
                continue;
            if (!known(p)) {
                inserts.push_back(p);
                continue;
            }
            const std::vector<SqlValue> values = callValues(logId, p, view.record(p), hash);
            // Changed in place, as the browser writes a shown call back.
            if (!m_db->exec("UPDATE calls SET company = $4, caller = $5, call_time = $6, call_date = $7, "
                            "problem = $8, response = $9, action = $10, taken_by = $11, record_hash = $12, "
                            "in_log = TRUE, last_changed = CURRENT_TIMESTAMP WHERE log_id = $1 AND position = $2 "
                            "AND desk = $3",
                            {values.begin(), values.end() - 1}))
                return dbFailed(error);
            ++counts.changed;
        }
        if (!insertCalls(logId, view, inserts) || !finishLog(logId, view))
            return dbFailed(error);
        counts.added += std::int64_t(inserts.size());
        return m_db->commit() ? Outcome::Done : dbFailed(error);
    }

    bool insertCalls(std::int64_t logId, const FileView &view, const std::vector<std::int64_t> &positions)
    {
        return m_db->insertMany("calls", CallColumns, positions.size(),
                                [&](std::size_t i, std::vector<SqlValue> &row) {
                                    const std::int64_t p = positions[i];
                                    row = callValues(logId, p, view.record(p), view.hashes[std::size_t(p - 1)]);
                                });
    }

    bool finishLog(std::int64_t logId, const FileView &view)
    {
        const std::int64_t calls = view.calls();
        return m_db->exec(
            "UPDATE logs SET calls = $2, digest = $3, head_hash = $4, is_current = TRUE, "
            "last_synced = CURRENT_TIMESTAMP WHERE id = $1",
            {logId, calls, asSigned(view.digests[std::size_t(calls)]), asSigned(calls > 0 ? view.hashes[0] : 0)});
    }

    SyncDatabase *m_db = nullptr;
    std::unique_ptr<SyncDatabase> m_owned; // when the Sync connected itself
    QString m_database;
    QByteArray m_desk;
    QString m_path;
};

} // namespace

void say(const QString &message, int fd)
{
    // Errors and notes name the program; the report of a sync is plain.
    const QString prefix = fd == STDERR_FILENO ? QStringLiteral("dialvane-calls: ") : QString();
    const QByteArray line = (prefix + message + QLatin1Char('\n')).toUtf8();
    int error = 0;
    writeAll(fd, line.constData(), std::size_t(line.size()), error);
}

QString countsText(const Counts &counts, const QString &desk)
{
    return QStringLiteral("desk %1: %2 new, %3 changed, %4 no longer in the log, %5 back in the log")
        .arg(desk)
        .arg(counts.added)
        .arg(counts.changed)
        .arg(counts.gone)
        .arg(counts.back);
}

Outcome syncRun(SyncDatabase &db, const QString &desk, const QString &path, Counts &counts, QString &error)
{
    Sync sync(db, desk, path);
    return sync.run(counts, error);
}

namespace {

int exitFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return ExitOk;
    case Outcome::FileFailed: return ExitUnreadable;
    case Outcome::Unusable: return ExitUsage;
    case Outcome::DatabaseLost:
    case Outcome::DatabaseRefused: break;
    }
    return ExitCannotWrite;
}

int syncOnce(const SyncOptions &options)
{
    QString error;
    Sync sync(options.database, options.desk, options.path);
    Counts counts;
    const Outcome outcome = sync.run(counts, error);
    if (outcome != Outcome::Done) {
        const bool plain = outcome == Outcome::FileFailed || outcome == Outcome::Unusable;
        say(plain ? error : QStringLiteral("the database: ") + error);
        return exitFor(outcome);
    }
    say(countsText(counts, options.desk), STDOUT_FILENO);
    return ExitOk;
}

} // namespace

int runSync(const SyncOptions &options)
{
    if (!options.follow)
        return syncOnce(options);
    if (databaseKind(options.database) == DatabaseKind::Postgres) {
        const QString problem = connectionStringProblem(options.database);
        if (!problem.isEmpty()) {
            say(problem);
            return ExitUsage;
        }
    }
    return follow(options);
}

} // namespace CallsTool
