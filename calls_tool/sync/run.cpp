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
        if (!ensureSchema(*m_db, m_desk, error, refused))
            return refused ? Outcome::DatabaseRefused : dbFailed(error);
        if (!findLog(*m_db, m_desk, id, log))
            return dbFailed(error);
        if (log && log->id == m_crowdedLog) {
            std::int64_t moved = 0;
            if (!moveLog(*m_db, m_desk, log->id, moved) || !findLog(*m_db, m_desk, id, log))
                return dbFailed(error);
        }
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
            return appendOnly(*log, view, counts, error, again);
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
        error = readProblem(m_path);
        if (!error.isEmpty())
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
        // after the row is found, under the transaction, as a read beside
        // it would mostly be read again.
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
        // The calls not held are read again as they go to the database,
        // each checked against this read.
        const bool usable = !beside || !log || extends(*log, view);
        if (usable)
            return Outcome::Done;
        read = readAfter(m_path, view, log ? log->calls : 0, error);
        if (const auto stop = stopAfter(read, id, again))
            return *stop;
        return Outcome::Done;
    }

    // Otherwise compare call by call with what the database holds.
    Outcome compare(const FileId &id, const std::optional<LogRow> &log, const FileView &view, Counts &counts,
                    QString &error, bool &again)
    {
        const std::int64_t calls = view.calls();
        std::vector<std::uint64_t> stored;
        std::vector<bool> present;
        if (log && !storedHashes(*m_db, m_desk, log->id, calls, stored, present))
            return dbFailed(error);
        std::int64_t logId = 0;
        if (log && sameLog(*log, view, stored, present))
            logId = log->id;
        else {
            stored.clear();
            present.clear();
            std::optional<LogRow> copied;
            if (!findCopiedLog(*m_db, m_desk, id, view, copied))
                return dbFailed(error);
            if (copied) {
                logId = copied->id;
                if (!storedHashes(*m_db, m_desk, logId, calls, stored, present))
                    return dbFailed(error);
            } else if (!newLog(*m_db, m_desk, id, logId))
                return dbFailed(error);
        }
        Positions updates;
        Positions inserts;
        for (std::int64_t p = 1; p <= calls; ++p) {
            const auto i = std::size_t(p - 1);
            if (i >= present.size() || !present[i])
                inserts.add(p);
            else if (stored[i] != view.hashes[i])
                updates.add(p);
        }
        return reconcile(logId, view, updates, inserts, counts, error, again);
    }

    // A row the desk cannot see holds the key of one of its calls: another
    // desk's put into this log. The run is made again with the log's calls
    // under a new id, once; a second time it fails.
    Outcome insertFailed(std::int64_t logId, QString &error, bool &again)
    {
        if (!m_db->keyTaken() || m_crowdedLog != 0)
            return dbFailed(error);
        m_crowdedLog = logId;
        again = true;
        return Outcome::Done;
    }

    Outcome appendOnly(const LogRow &log, const FileView &view, Counts &counts, QString &error, bool &again)
    {
        const std::int64_t calls = view.calls();
        if (calls == log.calls)
            return m_db->commit() ? Outcome::Done : dbFailed(error);
        Positions inserts;
        for (std::int64_t p = log.calls + 1; p <= calls; ++p)
            inserts.add(p);
        RecordSource source(m_path, view);
        if (!insertCalls(log.id, view, inserts, source))
            return insertFailed(log.id, error, again);
        if (source.changed()) {
            again = true;
            return Outcome::Done;
        }
        if (!finishLog(log.id, view))
            return dbFailed(error);
        counts.added = calls - log.calls;
        return m_db->commit() ? Outcome::Done : dbFailed(error);
    }

    // Which of the log's rows are in the log now; the desk's others (the
    // log before Delete all, or before a restore) are not.
    bool markInLog(std::int64_t logId, std::int64_t calls, Counts &counts)
    {
        if (!m_db->exec("UPDATE calls SET in_log = FALSE, last_changed = CURRENT_TIMESTAMP "
                        "WHERE desk = $1 AND log_id <> $2 AND in_log",
                        {m_desk, logId}))
            return false;
        counts.gone += m_db->affected();
        if (!m_db->exec("UPDATE logs SET is_current = FALSE WHERE desk = $1 AND id <> $2 AND is_current",
                        {m_desk, logId})
            || !m_db->exec("UPDATE calls SET in_log = FALSE, last_changed = CURRENT_TIMESTAMP "
                           "WHERE desk = $1 AND log_id = $2 AND (position > $3 OR position < 1) AND in_log",
                           {m_desk, logId, calls}))
            return false;
        counts.gone += m_db->affected();
        if (!m_db->exec("UPDATE calls SET in_log = TRUE, last_changed = CURRENT_TIMESTAMP "
                        "WHERE desk = $1 AND log_id = $2 AND position BETWEEN 1 AND $3 AND NOT in_log",
                        {m_desk, logId, calls}))
            return false;
        counts.back += m_db->affected();
        return true;
    }

    Outcome reconcile(std::int64_t logId, const FileView &view, const Positions &updates, const Positions &inserts,
                      Counts &counts, QString &error, bool &again)
    {
        if (!markInLog(logId, view.calls(), counts))
            return dbFailed(error);
        RecordSource source(m_path, view);
        Positions gone;
        for (const auto &[first, last] : updates.runs()) {
            for (std::int64_t p = first; p <= last; ++p) {
                const std::vector<SqlValue> values =
                    callValues(logId, p, source.record(p, last), view.hashes[std::size_t(p - 1)]);
                // Changed in place, as the browser writes a shown call back.
                if (!m_db->exec("UPDATE calls SET company = $4, caller = $5, call_time = $6, call_date = $7, "
                                "problem = $8, response = $9, action = $10, taken_by = $11, record_hash = $12, "
                                "in_log = TRUE, last_changed = CURRENT_TIMESTAMP WHERE log_id = $1 AND "
                                "position = $2 AND desk = $3",
                                {values.begin(), values.end() - 1}))
                    return dbFailed(error);
                // No row: it went since it was read (an owner's DELETE does
                // not wait for a sync). The call goes in again.
                if (m_db->affected() > 0)
                    ++counts.changed;
                else
                    gone.add(p);
            }
        }
        if (!insertCalls(logId, view, inserts, source) || !insertCalls(logId, view, gone, source))
            return insertFailed(logId, error, again);
        if (source.changed()) {
            again = true;
            return Outcome::Done;
        }
        if (!finishLog(logId, view))
            return dbFailed(error);
        counts.added += inserts.count() + gone.count();
        return m_db->commit() ? Outcome::Done : dbFailed(error);
    }

    // The rows go as they are made, each call's bytes read again a piece
    // at a time: never the whole log at once.
    bool insertCalls(std::int64_t logId, const FileView &view, const Positions &positions, RecordSource &source)
    {
        if (positions.count() == 0)
            return true;
        const auto rowAt = [&](std::size_t i, std::vector<SqlValue> &row) {
            std::int64_t last = 0;
            const std::int64_t p = positions.at(i, last);
            row = callValues(logId, p, source.record(p, last), view.hashes[std::size_t(p - 1)]);
        };
        return m_db->insertMany("calls", CallColumns, std::size_t(positions.count()), rowAt);
    }

    bool finishLog(std::int64_t logId, const FileView &view)
    {
        const std::int64_t calls = view.calls();
        return m_db->exec(
            "UPDATE logs SET calls = $2, digest = $3, head_hash = $4, is_current = TRUE, "
            "last_synced = CURRENT_TIMESTAMP WHERE id = $1 AND desk = $5",
            {logId, calls, asSigned(view.digestAt(calls)), asSigned(calls > 0 ? view.hashes[0] : 0), m_desk});
    }

    SyncDatabase *m_db = nullptr;
    std::unique_ptr<SyncDatabase> m_owned; // when the Sync connected itself
    QString m_database;
    QByteArray m_desk;
    QString m_path;
    std::int64_t m_crowdedLog = 0; // a log whose next call's key another row held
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
