// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

// The database that `dialvane-calls sync` fills: an SQLite file or a
// PostgreSQL server, through their own C libraries. Statements are constant
// text with numbered parameters ($1, $2, ...); every value, call text above
// all, travels as a bound parameter or in the COPY data stream, never inside
// the SQL.
namespace CallsTool {

using SqlValue = std::variant<std::int64_t, QByteArray>; // a number or UTF-8 text
using SqlRow = std::vector<QByteArray>;                  // every column as text

enum class DatabaseKind { Sqlite, Postgres };

// A file name, or a PostgreSQL URI (postgresql://, postgres://) or keyword
// string (host=... dbname=...).
DatabaseKind databaseKind(const QString &database);

class SyncDatabase
{
public:
    virtual ~SyncDatabase() = default;
    SyncDatabase() = default;
    SyncDatabase(const SyncDatabase &) = delete;
    SyncDatabase &operator=(const SyncDatabase &) = delete;

    virtual DatabaseKind kind() const = 0;
    // Starts the run's one transaction; only one sync of the desk at a time
    // gets past it, and no desk waits for another. With no desk, for the
    // owner's set-up, no sync at all runs beside it.
    virtual bool begin(const QByteArray &desk) = 0;
    // Starts a transaction that only reads, every statement in it seeing the
    // same rows; it waits for no sync.
    virtual bool beginReading() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // One statement; rows, when given, get what it returns.
    bool exec(const char *sql, const std::vector<SqlValue> &params = {}, std::vector<SqlRow> *rows = nullptr)
    {
        return execute(sql, params, rows);
    }
    // The rows the last successful exec inserted, changed or deleted.
    std::int64_t affected() const { return m_affected; }

    // Many rows of the same columns at once: prepared inserts for SQLite,
    // COPY for PostgreSQL. rowAt(i, row) fills row i, a value for every
    // column; the rows are made one at a time as they are sent.
    using RowSource = std::function<void(std::size_t index, std::vector<SqlValue> &row)>;
    virtual bool insertMany(const char *table, const std::vector<const char *> &columns, std::size_t count,
                            const RowSource &rowAt) = 0;

    // The last failure, one line, never holding a password.
    const QString &error() const { return m_error; }
    // Whether the last failure may pass if the same is asked later (the
    // connection lost, the server restarting or busy, a lock or a statement
    // that took too long) rather than a refusal that stays (a password, a
    // right, a setting).
    bool lostConnection() const { return m_lost; }
    // Whether the last failure was a row that holds the key already, one
    // this run could not see (another desk's, say).
    bool keyTaken() const { return m_keyTaken; }

protected:
    virtual bool execute(const char *sql, const std::vector<SqlValue> &params, std::vector<SqlRow> *rows) = 0;
    void setAffected(std::int64_t rows) { m_affected = rows; }
    void setKeyTaken(bool taken) { m_keyTaken = taken; }
    void fail(const QString &why, bool lost)
    {
        m_error = why;
        m_lost = lost;
    }

private:
    QString m_error;
    bool m_lost = false;
    bool m_keyTaken = false;
    std::int64_t m_affected = 0;
};

} // namespace CallsTool
