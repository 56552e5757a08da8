// SPDX-License-Identifier: MIT
#include "sync/sqlite.h"

#include "cli/destination.h"

#include <QFile>

#include <sqlite3.h>

namespace CallsTool {

namespace {

// Our statements are written with $1, $2, ...; SQLite spells a numbered
// parameter ?1, ?2. The SQL is our own constant text, never a value.
QByteArray sqliteStatement(const char *sql)
{
    QByteArray text(sql);
    text.replace('$', '?');
    return text;
}

class Sqlite final : public SyncDatabase
{
public:
    explicit Sqlite(sqlite3 *db) : m_db(db) {}
    ~Sqlite() override { sqlite3_close_v2(m_db); }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;

    DatabaseKind kind() const override { return DatabaseKind::Sqlite; }

    // IMMEDIATE takes the write lock at once, so two syncs of one file queue
    // up (for the busy timeout) instead of failing half way.
    bool begin(const QByteArray &) override { return exec("BEGIN IMMEDIATE"); }
    bool beginReading() override { return exec("BEGIN"); }
    bool commit() override { return exec("COMMIT"); }
    void rollback() override
    {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool execute(const char *sql, const std::vector<SqlValue> &params, std::vector<SqlRow> *rows) override
    {
        sqlite3_stmt *statement = prepare(sql);
        if (!statement)
            return false;
        const bool ok = bindAll(statement, params) && run(statement, rows);
        sqlite3_finalize(statement);
        if (ok)
            setAffected(sqlite3_changes64(m_db));
        return ok;
    }

    bool insertMany(const char *table, const std::vector<const char *> &columns, std::size_t count,
                    const RowSource &rowAt) override
    {
        QByteArray sql = QByteArray("INSERT INTO ") + table + " (";
        QByteArray values;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", " : "") + QByteArray(columns[i]);
            values += (i ? ", ?" : "?") + QByteArray::number(qulonglong(i) + 1);
        }
        sql += ") VALUES (" + values + ")";
        sqlite3_stmt *statement = prepare(sql.constData());
        if (!statement)
            return false;
        bool ok = true;
        std::vector<SqlValue> row;
        for (std::size_t i = 0; i < count; ++i) {
            rowAt(i, row);
            if (!bindAll(statement, row) || !run(statement, nullptr)) {
                ok = false;
                break;
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        return ok;
    }

private:
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        const QByteArray text = sqliteStatement(sql);
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
            failNow(sqlite3_errcode(m_db));
            return nullptr;
        }
        return statement;
    }

    bool bindAll(sqlite3_stmt *statement, const std::vector<SqlValue> &params)
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = int(i + 1);
            int result = SQLITE_OK;
            if (const auto *number = std::get_if<std::int64_t>(&params[i]))
                result = sqlite3_bind_int64(statement, at, *number);
            else {
                const QByteArray &text = std::get<QByteArray>(params[i]);
                // The value outlives the statement's step: no copy is needed.
                result = sqlite3_bind_text(statement, at, text.constData(), int(text.size()), SQLITE_STATIC);
            }
            if (result != SQLITE_OK) {
                failNow(result);
                return false;
            }
        }
        return true;
    }

    bool run(sqlite3_stmt *statement, std::vector<SqlRow> *rows)
    {
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                return true;
            if (step != SQLITE_ROW) {
                failNow(step);
                return false;
            }
            if (!rows)
                continue;
            SqlRow row;
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                row.emplace_back(text ? QByteArray(text, sqlite3_column_bytes(statement, c)) : QByteArray());
            }
            rows->push_back(std::move(row));
        }
    }

    void failNow(int code)
    {
        const int primary = code & 0xff;
        // The file went away, its disk failed or filled, or another program
        // held the lock past the timeout: the same run may work later.
        const bool later = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_BUSY
                           || primary == SQLITE_LOCKED || primary == SQLITE_FULL;
        fail(QString::fromUtf8(sqlite3_errmsg(m_db)), later);
        const int extended = sqlite3_extended_errcode(m_db);
        setKeyTaken(extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_UNIQUE);
    }

    sqlite3 *m_db;
};

} // namespace

std::unique_ptr<SyncDatabase> openSqlite(const QString &file, QString &error, bool &retry)
{
    // A link to nothing would have SQLite make its target: a database where
    // no one looks for it.
    const QByteArray name = QFile::encodeName(file);
    if (leadsToNothing(name)) {
        error = file + QStringLiteral(": ") + symbolicLinkRefused();
        retry = false;
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        retry = true;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    return std::make_unique<Sqlite>(db);
}

} // namespace CallsTool
