// SPDX-License-Identifier: MIT
#include "sync_database.h"

#include <QFile>
#include <QRegularExpression>

// Only the declarations: the library itself is loaded when it is needed.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace CallsTool {

namespace {

// libpq, and with it TLS, Kerberos and LDAP, is loaded only for a
// PostgreSQL database: linked in, it would cost every run of the tool, a
// sync into SQLite and a plain list included, the time to load and relocate
// some twenty libraries. The functions sync uses, looked up once.
struct LibPq
{
    // Taking decltype of the header's declaration gives each pointer the exact type of the real
    // function without referring to the symbol, so nothing here makes the linker need libpq. The
    // fields keep the functions' names, so calls read pq().PQexec(...).
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
    decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQexec) PQexec = nullptr;
    decltype(&::PQexecParams) PQexecParams = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQgetlength) PQgetlength = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQnfields) PQnfields = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQputCopyData) PQputCopyData = nullptr;
    decltype(&::PQputCopyEnd) PQputCopyEnd = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQtransactionStatus) PQtransactionStatus = nullptr;
    QString error; // why it could not be loaded; empty once it is
};

// Function is deduced from the field passed in, so the untyped address from dlsym is cast to that
// field's own type.
template <typename Function>
void lookUp(void *handle, const char *name, Function &function, QString &error)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    // The first missing name is the one reported; a later miss leaves that message in place.
    if (!function && error.isEmpty())
        error = QStringLiteral("PostgreSQL's client library has no %1").arg(QLatin1String(name));
}

// Hands back a filled table or one whose error is set. After an error some or all pointers are
// null, so error has to be checked before anything is called through the table.
LibPq loadLibPq()
{
    LibPq lib;
    // The soname libpq5 installs, the same on every release since 8.0.
    // Never unloaded: its functions may be in use until the process ends.
    void *handle = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest dl failure, so it is read before any other dl call. All
    // pointers stay null on this return.
    if (!handle) {
        lib.error = QStringLiteral("PostgreSQL's client library cannot be loaded (%1); install libpq5")
                        .arg(QString::fromLocal8Bit(::dlerror()));
        return lib;
    }
    // Each field is named twice here, as text and as the member. A function added to LibPq without
    // its own line below would stay null with error still empty, and would crash at its first
    // call.
    lookUp(handle, "PQclear", lib.PQclear, lib.error);
    lookUp(handle, "PQcmdTuples", lib.PQcmdTuples, lib.error);
    lookUp(handle, "PQconnectdbParams", lib.PQconnectdbParams, lib.error);
    lookUp(handle, "PQconninfoFree", lib.PQconninfoFree, lib.error);
    lookUp(handle, "PQconninfoParse", lib.PQconninfoParse, lib.error);
    lookUp(handle, "PQerrorMessage", lib.PQerrorMessage, lib.error);
    lookUp(handle, "PQexec", lib.PQexec, lib.error);
    lookUp(handle, "PQexecParams", lib.PQexecParams, lib.error);
    lookUp(handle, "PQfinish", lib.PQfinish, lib.error);
    lookUp(handle, "PQfreemem", lib.PQfreemem, lib.error);
    lookUp(handle, "PQgetResult", lib.PQgetResult, lib.error);
    lookUp(handle, "PQgetlength", lib.PQgetlength, lib.error);
    lookUp(handle, "PQgetvalue", lib.PQgetvalue, lib.error);
    lookUp(handle, "PQnfields", lib.PQnfields, lib.error);
    lookUp(handle, "PQntuples", lib.PQntuples, lib.error);
    lookUp(handle, "PQputCopyData", lib.PQputCopyData, lib.error);
    lookUp(handle, "PQputCopyEnd", lib.PQputCopyEnd, lib.error);
    lookUp(handle, "PQresultErrorField", lib.PQresultErrorField, lib.error);
    lookUp(handle, "PQresultErrorMessage", lib.PQresultErrorMessage, lib.error);
    lookUp(handle, "PQresultStatus", lib.PQresultStatus, lib.error);
    lookUp(handle, "PQsetNoticeProcessor", lib.PQsetNoticeProcessor, lib.error);
    lookUp(handle, "PQstatus", lib.PQstatus, lib.error);
    lookUp(handle, "PQtransactionStatus", lib.PQtransactionStatus, lib.error);
    return lib;
}

// The static is filled on the first call, once even with several threads, and kept until the
// process ends. A failed load is kept too, so a library installed meanwhile is noticed only by a
// new process.
const LibPq &pq()
{
    static const LibPq lib = loadLibPq();
    return lib;
}

// A password that came from PGPASSWORD never shows in a message, should a
// server or libpq ever quote it.
QString withoutPassword(QString text)
{
    const char *password = std::getenv("PGPASSWORD");
    // An empty variable must be skipped: replacing an empty string would put the stars between all
    // the characters of the message.
    if (password && *password)
        text.replace(QString::fromUtf8(password), QStringLiteral("***"));
    // libpq's messages run over several lines, the later ones indented.
    static const QRegularExpression lineBreak(QStringLiteral("\\s*\\n\\s*"));
    // Trimming comes first so that the newline libpq ends its messages with does not turn into a
    // trailing separator. For example "refused\n\tis it running?\n" becomes "refused; is it
    // running?".
    return text.trimmed().replace(lineBreak, QStringLiteral("; "));
}

// Our statements are written with $1, $2, ...; SQLite spells a numbered
// parameter ?1, ?2. The SQL is our own constant text, never a value.
QByteArray sqliteStatement(const char *sql)
{
    QByteArray text(sql);
    // Every dollar sign is replaced, not only those before a digit, so "a = $1 AND b = $2" becomes
    // "a = ?1 AND b = ?2". A statement must therefore not hold a dollar sign inside a literal or a
    // name.
    text.replace('$', '?');
    return text;
}

// Owns one SQLite handle. Each call prepares its statement, binds, steps and finalizes it, and the
// helpers record a failure through failNow before they return, so the public methods only have to
// pass false on.
class Sqlite final : public SyncDatabase
{
public:
    explicit Sqlite(sqlite3 *db) : m_db(db) {}
    // Closing a handle with a transaction still open rolls that transaction back.
    ~Sqlite() override { sqlite3_close_v2(m_db); }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;

    DatabaseKind kind() const override { return DatabaseKind::Sqlite; }

    // IMMEDIATE takes the write lock at once, so two syncs of one file queue
    // up (for the busy timeout) instead of failing half way.
    bool begin() override { return exec("BEGIN IMMEDIATE"); }
    bool commit() override { return exec("COMMIT"); }
    void rollback() override
    {
        // Autocommit is off only inside a transaction. SQLite ends the transaction by itself on
        // some errors, such as a full disk, and a second ROLLBACK would then fail. It is sent
        // directly rather than through exec so that error() keeps the failure that led here.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool execute(const char *sql, const std::vector<SqlValue> &params, std::vector<SqlRow> *rows) override
    {
        sqlite3_stmt *statement = prepare(sql);
        if (!statement)
            return false;
        // run is skipped when a value could not be bound, and the statement is finalized either
        // way.
        const bool ok = bindAll(statement, params) && run(statement, rows);
        sqlite3_finalize(statement);
        // sqlite3_changes64 reports the latest INSERT, UPDATE or DELETE; a SELECT or a COMMIT
        // leaves its number as it was.
        if (ok)
            setAffected(sqlite3_changes64(m_db));
        return ok;
    }

    // Prepares one INSERT and runs it again for every row. It opens no transaction itself: after a
    // failure the rows before the bad one remain in the caller's transaction until that is rolled
    // back.
    bool insertMany(const char *table, const std::vector<const char *> &columns, std::size_t count,
                    const RowSource &rowAt) override
    {
        // Table and column names are pasted into the SQL, as names cannot be bound, so they must
        // be constant text. Table t with columns a and b gives "INSERT INTO t (a, b) VALUES (?1,
        // ?2)".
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
        // One vector serves all the rows and still holds the previous one when rowAt is called, so
        // rowAt must replace its contents. Appending would leave more values than parameters, and
        // the bind would fail.
        std::vector<SqlValue> row;
        for (std::size_t i = 0; i < count; ++i) {
            rowAt(i, row);
            if (!bindAll(statement, row) || !run(statement, nullptr)) {
                ok = false;
                break;
            }
            // SQLite refuses to bind to a statement that has been stepped and not reset. The reset
            // keeps the old bindings, so a row with too few values would silently reuse some of
            // the row before.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        return ok;
    }

private:
    // Returns a statement the caller must finalize, or null with the failure recorded.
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
            // SQLite numbers parameters from 1, the vector from 0: params[0] goes to ?1.
            const int at = int(i + 1);
            int result = SQLITE_OK;
            if (const auto *number = std::get_if<std::int64_t>(&params[i]))
                result = sqlite3_bind_int64(statement, at, *number);
            else {
                // The variant has just two alternatives, so what is not a number is text.
                // constData() gives a valid pointer even for an empty array, so an empty value is
                // stored as '' and not as NULL.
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

    // Steps the statement to its end, appending to rows whatever it returns; without rows the
    // results are stepped over and dropped.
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
                // Asking for text converts a number to its decimal form, and the byte count on the
                // next line is then that of the converted text, so this call must come first. The
                // pointer lasts only until the next step, hence the copy. NULL becomes an empty
                // array.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                row.emplace_back(text ? QByteArray(text, sqlite3_column_bytes(statement, c)) : QByteArray());
            }
            rows->push_back(std::move(row));
        }
    }

    void failNow(int code)
    {
        // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and
        // 778 & 0xff is 10, SQLITE_IOERR. Without the mask such codes would miss the comparisons
        // below.
        const int primary = code & 0xff;
        // The file went away, its disk failed or filled, or another program
        // held the lock past the timeout: the same run may work later.
        const bool later = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_BUSY
                           || primary == SQLITE_LOCKED || primary == SQLITE_FULL;
        fail(QString::fromUtf8(sqlite3_errmsg(m_db)), later);
    }

    sqlite3 *m_db;
};

// Replaces libpq's default processor, which prints notices to stderr.
void ignoreNotice(void *, const char *) {}

// Owns one connection and reaches libpq only through pq(). openDatabase creates it after checking
// that the library loaded and the connection is up, so the pointers are used here without further
// checks.
class Postgres final : public SyncDatabase
{
public:
    explicit Postgres(PGconn *connection) : m_connection(connection)
    {
        // "relation already exists, skipping" and such are not for the user.
        pq().PQsetNoticeProcessor(m_connection, ignoreNotice, nullptr);
    }
    ~Postgres() override { pq().PQfinish(m_connection); }
    Postgres(const Postgres &) = delete;
    Postgres &operator=(const Postgres &) = delete;

    DatabaseKind kind() const override { return DatabaseKind::Postgres; }

    // The advisory lock (held to the end of the transaction) makes the syncs
    // of every desk take turns, the creation of the tables included.
    bool begin() override { return exec("BEGIN") && exec("SELECT pg_advisory_xact_lock(1684627830)"); }
    bool commit() override { return exec("COMMIT"); }
    void rollback() override
    {
        // On a dead connection there is nobody to send to, and the server drops the transaction
        // itself; when idle there is nothing to undo. PQexec is called directly so that error()
        // keeps the earlier failure.
        if (pq().PQstatus(m_connection) == CONNECTION_OK && pq().PQtransactionStatus(m_connection) != PQTRANS_IDLE)
            pq().PQclear(pq().PQexec(m_connection, "ROLLBACK"));
    }

    bool execute(const char *sql, const std::vector<SqlValue> &params, std::vector<SqlRow> *rows) override
    {
        // These arrays own the bytes that values points into, so they must live until PQexecParams
        // returns.
        std::vector<QByteArray> texts;
        texts.reserve(params.size());
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const SqlValue &param : params) {
            if (const auto *number = std::get_if<std::int64_t>(&param))
                texts.push_back(QByteArray::number(qlonglong(*number)));
            else
                texts.push_back(std::get<QByteArray>(param));
        }
        for (const QByteArray &text : texts) {
            values.push_back(text.constData());
            lengths.push_back(int(text.size()));
        }
        // With no types given the server infers each parameter's type from the statement.
        // Parameters and results both travel as text, and libpq reads each value up to its
        // terminating zero, which QByteArray supplies.
        PGresult *result = pq().PQexecParams(m_connection, sql, int(params.size()), nullptr, values.data(),
                                             lengths.data(), nullptr, 0);
        // A null result, as when memory runs out, counts as PGRES_FATAL_ERROR and so takes the
        // failure path.
        const ExecStatusType status = pq().PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        // For commands without a row count, such as BEGIN, PQcmdTuples gives an empty string,
        // which becomes 0. For a SELECT it gives the number of rows returned.
        if (!ok)
            failFrom(result);
        else
            setAffected(QByteArray(pq().PQcmdTuples(result)).toLongLong());
        if (ok && rows) {
            const int count = pq().PQntuples(result);
            const int columns = pq().PQnfields(result);
            rows->reserve(rows->size() + std::size_t(count));
            for (int r = 0; r < count; ++r) {
                SqlRow row;
                // PQgetvalue returns an empty string for NULL, so NULL and empty text look the
                // same to the caller, as they do with SQLite.
                for (int c = 0; c < columns; ++c)
                    row.emplace_back(pq().PQgetvalue(result, r, c), pq().PQgetlength(result, r, c));
                rows->push_back(std::move(row));
            }
        }
        pq().PQclear(result);
        return ok;
    }

    // COPY's text format: a tab between columns, a line per row, and a
    // backslash before a backslash, tab, CR or LF inside a value.
    bool insertMany(const char *table, const std::vector<const char *> &columns, std::size_t count,
                    const RowSource &rowAt) override
    {
        // Nothing to insert costs no round trip to the server.
        if (count == 0)
            return true;
        QByteArray sql = QByteArray("COPY ") + table + " (";
        for (std::size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + QByteArray(columns[i]);
        sql += ") FROM STDIN";
        // Once this succeeds the connection is in COPY mode and takes no other statement until the
        // copy is ended and its results are read.
        PGresult *start = pq().PQexec(m_connection, sql.constData());
        if (pq().PQresultStatus(start) != PGRES_COPY_IN) {
            failFrom(start);
            pq().PQclear(start);
            return false;
        }
        pq().PQclear(start);
        QByteArray chunk;
        // Room for 65536 bytes plus a row of up to 4096 that carries the chunk past that mark; a
        // longer row just makes the array grow.
        chunk.reserve((1 << 16) + (1 << 12));
        bool sent = true;
        std::vector<SqlValue> row;
        for (std::size_t r = 0; r < count; ++r) {
            rowAt(r, row);
            // A row of 7 and the text x, tab, y goes over as 7, a real tab, x, a backslash, the
            // letter t, y and a newline, so only the real tab separates columns.
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i)
                    chunk += '\t';
                if (const auto *number = std::get_if<std::int64_t>(&row[i]))
                    chunk += QByteArray::number(qlonglong(*number));
                else
                    appendCopyText(chunk, std::get<QByteArray>(row[i]));
            }
            chunk += '\n';
            // Checked after a whole row, so a chunk can exceed 65536 bytes but does not end in the
            // middle of a row.
            if (chunk.size() >= (1 << 16)) {
                sent = pq().PQputCopyData(m_connection, chunk.constData(), int(chunk.size())) == 1;
                chunk.clear();
                if (!sent)
                    break;
            }
        }
        if (sent && !chunk.isEmpty())
            sent = pq().PQputCopyData(m_connection, chunk.constData(), int(chunk.size())) == 1;
        // Needed even when sending failed, to leave COPY mode. A message in place of null makes
        // the server fail the COPY, so a partial set of rows is not accepted.
        pq().PQputCopyEnd(m_connection, sent ? nullptr : "the rows could not be sent");
        bool ok = sent;
        // The server's verdict on the rows, a violated constraint for instance, arrives only now.
        // Reading on until null is what makes the connection ready for the next statement.
        while (PGresult *result = pq().PQgetResult(m_connection)) {
            if (pq().PQresultStatus(result) != PGRES_COMMAND_OK) {
                if (ok)
                    failFrom(result);
                ok = false;
            }
            pq().PQclear(result);
        }
        if (!sent && ok)
            failFrom(nullptr);
        return ok;
    }

private:
    // The text between the bytes COPY needs escaped goes over in one piece.
    static void appendCopyText(QByteArray &out, const QByteArray &text)
    {
        const char *data = text.constData();
        const qsizetype size = text.size();
        // Start of the stretch not yet copied. For a, tab, b the loop copies "a" at i = 1, adds a
        // backslash and t, and sets from to 2; the append after the loop adds "b".
        qsizetype from = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            // All four are ASCII, and no byte of a multi-byte UTF-8 character is, so comparing
            // single bytes cannot split a character.
            if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
                continue;
            out.append(data + from, i - from);
            out += '\\';
            // Doubling the backslash also keeps a value that reads \N from being taken for COPY's
            // NULL mark.
            out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
            from = i + 1;
        }
        out.append(data + from, size - from);
    }

    // Must be called before the result is cleared, since the state and the message belong to it. A
    // null result is allowed.
    void failFrom(const PGresult *result)
    {
        const char *state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // Class 08 is the connection's; 57P is the server shutting down.
        const bool serverGone = state && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0);
        const char *message = result ? pq().PQresultErrorMessage(result) : "";
        // An error libpq raised itself may leave no message in the result; the connection then has
        // it.
        if (!message || !*message)
            message = pq().PQerrorMessage(m_connection);
        // A connection that broke without any SQLSTATE is recognized by its status.
        fail(withoutPassword(QString::fromUtf8(message)), serverGone || pq().PQstatus(m_connection) != CONNECTION_OK);
    }

    PGconn *m_connection;
};

} // namespace

DatabaseKind databaseKind(const QString &database)
{
    // "host=db dbname=calls" matches and "calls.db" does not. A file name such as "a=b.db" matches
    // as well; written "./a=b.db" it is taken as a file, since neither a dot nor a slash fits
    // before the equals sign.
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    if (database.startsWith(QLatin1String("postgresql://")) || database.startsWith(QLatin1String("postgres://"))
        || keyword.match(database).hasMatch())
        return DatabaseKind::Postgres;
    return DatabaseKind::Sqlite;
}

QString connectionStringProblem(const QString &database)
{
    // Without the library nothing can be said of the string; connecting says
    // why.
    if (!pq().error.isEmpty())
        return QString();
    char *message = nullptr;
    PQconninfoOption *options = pq().PQconninfoParse(database.toUtf8().constData(), &message);
    // The message was allocated by libpq and has to be freed by it, even though it is not shown.
    if (!options) {
        // libpq's message may quote part of the string, a password with it.
        pq().PQfreemem(message);
        return QStringLiteral("the PostgreSQL connection string does not parse");
    }
    bool password = false;
    // The list ends with an entry whose keyword is null. It has an entry for each option libpq
    // knows, with a null val where the string does not set it; PGPASSWORD is not consulted, so
    // only a password in the string itself counts, the one in a URI included.
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val)
            password = true;
    }
    pq().PQconninfoFree(options);
    if (password)
        return QStringLiteral("the PostgreSQL connection string holds a password; give it in ~/.pgpass "
                              "(or the file PGPASSFILE names, or PGPASSWORD) instead, where the command line "
                              "does not show it");
    return QString();
}

// One call to pq() is enough: a failure stays in its error, where openDatabase finds it.
void loadPostgresClient()
{
    (void)pq();
}

std::unique_ptr<SyncDatabase> openDatabase(const QString &database, QString &error)
{
    if (databaseKind(database) == DatabaseKind::Postgres) {
        // Comes first because everything after it calls through the loaded pointers. It also
        // clears whatever error held before.
        error = pq().error;
        if (error.isEmpty())
            error = connectionStringProblem(database);
        if (!error.isEmpty())
            return nullptr;
        // Keeps the bytes alive for the pointer in values.
        const QByteArray conninfo = database.toUtf8();
        // The string's own settings win over these defaults.
        const char *keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char *values[] = {"10", "dialvane-calls sync", conninfo.constData(), nullptr};
        // The final 1 makes libpq expand a connection string given as dbname. Later settings
        // override earlier ones, so with dbname last a connect_timeout=3 in the string replaces
        // the 10 seconds here.
        PGconn *connection = pq().PQconnectdbParams(keywords, values, 1);
        if (!connection) {
            error = QStringLiteral("out of memory");
            return nullptr;
        }
        // A failed attempt still returns an object, which holds the message and must be finished,
        // so the message is copied out first.
        if (pq().PQstatus(connection) != CONNECTION_OK) {
            error = withoutPassword(QString::fromUtf8(pq().PQerrorMessage(connection)));
            pq().PQfinish(connection);
            return nullptr;
        }
        return std::make_unique<Postgres>(connection);
    }
    sqlite3 *db = nullptr;
    // Opening does not read the file yet: one that is no database is noticed at the first
    // statement, usually begin().
    const int opened = sqlite3_open_v2(QFile::encodeName(database).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite normally hands out a handle even on failure, and the message has to be read before it
    // is closed. Closing a null handle does nothing.
    if (opened != SQLITE_OK) {
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        return nullptr;
    }
    // A lock held elsewhere is waited for up to 10 seconds; then the statement fails with
    // SQLITE_BUSY, which failNow reports as worth a later try.
    sqlite3_busy_timeout(db, 10000);
    return std::make_unique<Sqlite>(db);
}

} // namespace CallsTool
