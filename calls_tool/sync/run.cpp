// SPDX-License-Identifier: MIT
// One sync run: the file read under its lock beside the database's first
// queries, and the comparison of the file with the rows the database holds.
#include "sync/run.h"

#include "format/fields.h"
#include "phone_data.h"
#include "sync/database.h"
#include "sync/file_view.h"
#include "sync/log_identity.h"
#include "sync/open_database.h"
#include "sync/postgres.h"
#include "sync/schema.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace CallsTool {

namespace {

std::int64_t asSigned(std::uint64_t value)
{
    std::int64_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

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

    // The connection string is checked here, and not before the run, since
    // the check loads libpq: that is part of what the read waits for no more.
    Outcome connectOwn(QString &error)
    {
        if (databaseKind(m_database) == DatabaseKind::Postgres) {
            error = connectionStringProblem(m_database);
            if (!error.isEmpty())
                return Outcome::Unusable;
        }
        bool retry = false;
        m_owned = openDatabase(m_database, error, &retry);
        if (!m_owned)
            return retry ? Outcome::DatabaseLost : Outcome::DatabaseRefused;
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
        if (!m_db->begin(m_desk))
            return dbFailed(error);
        bool refused = false;
        if (!ensureSchema(*m_db, error, refused))
            return refused ? Outcome::DatabaseRefused : dbFailed(error);
        if (!findLog(*m_db, m_desk, id, log))
            return dbFailed(error);
        return Outcome::Done;
    }

    Outcome attemptOnce(Counts &counts, QString &error, bool &again)
    {
        counts = Counts();
        const std::optional<FileId> id = fileId(m_path);
        if (!id)
            return missingFile(error, again);
        std::optional<LogRow> log;
        FileView view;
        const Outcome first = firstRead(*id, log, view, error, again);
        if (first != Outcome::Done || again)
            return first;
        if (log && extends(*log, view))
            return appendOnly(*log, view, counts, error);
        return compare(*id, log, view, counts, error, again);
    }

    // No file behind the name. The database's failure comes first, as when
    // the file is there; then the read says why, in the words the other
    // commands use.
    Outcome missingFile(QString &error, bool &again)
    {
        if (!m_db) {
            const Outcome connected = connectOwn(error);
            if (connected != Outcome::Done)
                return connected;
        }
        FileView view;
        const auto noCall = [](std::int64_t, std::uint64_t) { return false; };
        if (readFile(m_path, view, noCall, nullptr, error) == Read::Failed)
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
    // remapping memory and another thread of the process slow each other
    // down.
    Outcome firstRead(const FileId &id, std::optional<LogRow> &log, FileView &view, QString &error, bool &again)
    {
        QString dbError;
        Outcome opened = Outcome::Done;
        const auto database = [&] { opened = openLog(id, log, dbError); };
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
            const auto readTail = [&] { read = readWhole(m_path, view, tail, error); };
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
                read = readAfter(m_path, view, log ? log->calls : 0, error);
        }
        if (opened != Outcome::Done) {
            error = dbError;
            return opened;
        }
        if (const auto stop = stopAfter(read, id, again))
            return *stop;
        // Anything else is read again under the transaction, so that no
        // other sync can change the rows between the read and the writes;
        // but for a file no log row knows yet, no other sync has written
        // its rows either. A read after the row was found is under it.
        const bool usable = !beside || (log ? extends(*log, view) && held(view, log->calls + 1) : held(view, 1));
        if (usable)
            return Outcome::Done;
        read = readAfter(m_path, view, log ? log->calls : 0, error);
        if (const auto stop = stopAfter(read, id, again))
            return *stop;
        return Outcome::Done;
    }

    // Otherwise compare call by call with what the database holds.
    Outcome compare(const FileId &id, const std::optional<LogRow> &log, FileView &view, Counts &counts,
                    QString &error, bool &again)
    {
        const std::int64_t calls = view.calls();
        std::vector<std::uint64_t> stored;
        std::vector<bool> present;
        if (log && !storedHashes(*m_db, log->id, stored, present))
            return dbFailed(error);
        std::int64_t logId = 0;
        if (log && sameLog(*log, view, stored, present))
            logId = log->id;
        else {
            if (!newLog(*m_db, m_desk, id, logId))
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
            const Read read = readFile(m_path, view, needed, &first, error);
            if (const auto stop = stopAfter(read, id, again))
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

Outcome syncRun(SyncDatabase &db, const QString &desk, const QString &path, Counts &counts, QString &error)
{
    Sync sync(db, desk, path);
    return sync.run(counts, error);
}

Outcome syncRun(const QString &database, const QString &desk, const QString &path, Counts &counts, QString &error)
{
    Sync sync(database, desk, path);
    return sync.run(counts, error);
}

} // namespace CallsTool
