// SPDX-License-Identifier: MIT
#include "sync/postgres.h"

#include "sync/libpq.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace CallsTool {

namespace {

// A password that came from PGPASSWORD never shows in a message, should a
// server or libpq ever quote it.
QString withoutPassword(QString text)
{
    const char *password = std::getenv("PGPASSWORD");
    if (password && *password)
        text.replace(QString::fromUtf8(password), QStringLiteral("***"));
    // libpq's messages run over several lines, the later ones indented.
    static const QRegularExpression lineBreak(QStringLiteral("\\s*\\n\\s*"));
    return text.trimmed().replace(lineBreak, QStringLiteral("; "));
}

// Whether a failure with this SQLSTATE may pass when tried again: the
// connection's (08), a transaction rolled back for a conflict (40), the
// server short of something (53), a lock not had in time (55P03), a
// statement cancelled or the server shutting down or starting (57), or the
// server's own system (58). Anything else, a right, a password, a value or
// a setting, stays as it is until someone changes it.
bool passesLater(const char *state)
{
    for (const char *prefix : {"08", "40", "53", "55P03", "57", "58"}) {
        if (std::strncmp(state, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

// The key of a desk's own lock, the same from every desk: FNV-1a over the
// name's bytes.
std::int64_t deskLockKey(const QByteArray &desk)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : desk)
        hash = (hash ^ std::uint8_t(c)) * 16777619u;
    std::int32_t key = 0;
    std::memcpy(&key, &hash, sizeof key);
    return key;
}

// The team's lock: the key earlier releases took alone for every sync.
constexpr std::int64_t TeamLock = 1684627830;

void ignoreNotice(void *, const char *) {}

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

    // A lock of the desk's own (held to the end of the transaction): the
    // desk's syncs take turns, and a desk stopped half way holds up no other.
    // Every sync shares the team's lock, which the owner's set-up (no desk)
    // takes alone, so that no sync runs while the tables change; earlier
    // releases took it alone for every sync and keep out of the way too.
    bool begin(const QByteArray &desk) override
    {
        m_desk = desk;
        if (!exec("BEGIN"))
            return false;
        if (desk.isEmpty())
            return exec("SELECT pg_advisory_xact_lock($1)", {TeamLock});
        return exec("SELECT pg_advisory_xact_lock_shared($1)", {TeamLock})
               && exec("SELECT pg_advisory_xact_lock($1::integer, $2::integer)", {TeamLock, deskLockKey(desk)});
    }
    bool beginReading() override { return exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    bool commit() override { return exec("COMMIT"); }
    void rollback() override
    {
        if (pq().PQstatus(m_connection) == CONNECTION_OK && pq().PQtransactionStatus(m_connection) != PQTRANS_IDLE)
            pq().PQclear(pq().PQexec(m_connection, "ROLLBACK"));
    }

    bool execute(const char *sql, const std::vector<SqlValue> &params, std::vector<SqlRow> *rows) override
    {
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
        PGresult *result = pq().PQexecParams(m_connection, sql, int(params.size()), nullptr, values.data(),
                                             lengths.data(), nullptr, 0);
        const ExecStatusType status = pq().PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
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
        if (count == 0)
            return true;
        bool secured = false;
        if (!rowSecurityActive(table, secured))
            return false;
        if (secured)
            return insertByStatements(table, columns, count, rowAt);
        QByteArray sql = QByteArray("COPY ") + table + " (";
        for (std::size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + QByteArray(columns[i]);
        sql += ") FROM STDIN";
        PGresult *start = pq().PQexec(m_connection, sql.constData());
        if (pq().PQresultStatus(start) != PGRES_COPY_IN) {
            failFrom(start);
            pq().PQclear(start);
            return false;
        }
        pq().PQclear(start);
        QByteArray chunk;
        chunk.reserve((1 << 16) + (1 << 12));
        // Where sending fails, libpq's message says why at once: what comes
        // after may replace it.
        bool ok = true;
        std::vector<SqlValue> row;
        for (std::size_t r = 0; r < count && ok; ++r) {
            rowAt(r, row);
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i)
                    chunk += '\t';
                if (const auto *number = std::get_if<std::int64_t>(&row[i]))
                    chunk += QByteArray::number(qlonglong(*number));
                else
                    appendCopyText(chunk, std::get<QByteArray>(row[i]));
            }
            chunk += '\n';
            if (chunk.size() >= (1 << 16) || r + 1 == count) {
                ok = pq().PQputCopyData(m_connection, chunk.constData(), int(chunk.size())) == 1;
                chunk.clear();
            }
        }
        if (!ok)
            failFrom(nullptr);
        if (pq().PQputCopyEnd(m_connection, ok ? nullptr : "the rows could not be sent") != 1 && ok) {
            failFrom(nullptr);
            ok = false;
        }
        while (PGresult *result = pq().PQgetResult(m_connection)) {
            if (pq().PQresultStatus(result) != PGRES_COMMAND_OK) {
                if (ok)
                    failFrom(result);
                ok = false;
            }
            pq().PQclear(result);
        }
        return ok;
    }

private:
    // COPY refuses a table whose row policies hold the role (a desk's, not
    // the owner's).
    bool rowSecurityActive(const char *table, bool &active)
    {
        std::vector<SqlRow> rows;
        if (!exec("SELECT CASE WHEN row_security_active($1) THEN 1 ELSE 0 END", {QByteArray(table)}, &rows))
            return false;
        active = !rows.empty() && rows.front().front() == "1";
        return true;
    }

    // There the rows go in pieces, each one INSERT of an array per column
    // (the column's type, from the table): the server reads each value once,
    // as from COPY, where a statement of many rows of parameters takes twice
    // as long.
    bool insertByStatements(const char *table, const std::vector<const char *> &columns, std::size_t count,
                            const RowSource &rowAt)
    {
        std::vector<SqlRow> types;
        if (!exec("SELECT attname::text, format_type(atttypid, NULL) FROM pg_attribute "
                  "WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped",
                  {QByteArray(table)}, &types))
            return false;
        QByteArray sql = QByteArray("INSERT INTO ") + table + " (";
        QByteArray arrays;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto named = [&](const SqlRow &row) { return row[0] == columns[i]; };
            const auto type = std::find_if(types.begin(), types.end(), named);
            sql += (i ? ", " : "") + QByteArray(columns[i]);
            arrays += (i ? ", $" : "$") + QByteArray::number(qulonglong(i) + 1)
                      + "::" + (type == types.end() ? QByteArray("text") : type->at(1)) + "[]";
        }
        sql += ") SELECT * FROM unnest(" + arrays + ")";
        constexpr std::size_t PieceRows = 10000;
        std::vector<SqlValue> values(columns.size());
        std::vector<SqlValue> row;
        for (std::size_t from = 0; from < count; from += PieceRows) {
            std::vector<QByteArray> texts(columns.size(), QByteArray("{"));
            for (std::size_t r = from; r < std::min(count, from + PieceRows); ++r) {
                rowAt(r, row);
                for (std::size_t c = 0; c < row.size() && c < texts.size(); ++c)
                    appendElement(texts[c], row[c], r == from);
            }
            for (std::size_t c = 0; c < texts.size(); ++c)
                values[c] = texts[c] + '}';
            if (!exec(sql.constData(), values))
                return false;
        }
        return true;
    }

    // An array's element in its text form: a number as it is, a text in
    // quotes with a backslash before a quote or a backslash.
    static void appendElement(QByteArray &out, const SqlValue &value, bool first)
    {
        if (!first)
            out += ',';
        if (const auto *number = std::get_if<std::int64_t>(&value)) {
            out += QByteArray::number(qlonglong(*number));
            return;
        }
        const QByteArray &text = std::get<QByteArray>(value);
        out += '"';
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != '"' && text[i] != '\\')
                continue;
            out.append(text.constData() + from, i - from);
            out += '\\';
            from = i;
        }
        out.append(text.constData() + from, text.size() - from);
        out += '"';
    }

    // The text between the bytes COPY needs escaped goes over in one piece.
    static void appendCopyText(QByteArray &out, const QByteArray &text)
    {
        const char *data = text.constData();
        const qsizetype size = text.size();
        qsizetype from = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
                continue;
            out.append(data + from, i - from);
            out += '\\';
            out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
            from = i + 1;
        }
        out.append(data + from, size - from);
    }

    // No result, or a result without an SQLSTATE, is libpq's own failure:
    // the connection's, or memory's.
    void failFrom(const PGresult *result)
    {
        const char *state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        QString message = QString::fromUtf8(result ? pq().PQresultErrorMessage(result) : "").trimmed();
        if (message.isEmpty())
            message = QString::fromUtf8(pq().PQerrorMessage(m_connection)).trimmed();
        const bool gone = pq().PQstatus(m_connection) != CONNECTION_OK;
        if (message.isEmpty())
            message = gone ? QStringLiteral("the connection to the server was lost")
                           : QStringLiteral("the server gave no reason");
        message = withoutPassword(message);
        if (state && std::strcmp(state, "55P03") == 0)
            message = QStringLiteral("another sync of desk %1 held a lock too long: %2")
                          .arg(QString::fromUtf8(m_desk), message);
        fail(message, gone || !state || passesLater(state));
    }

    PGconn *m_connection;
    QByteArray m_desk;
};

// A keyword string or a URI, told from a plain database name as libpq tells
// them apart.
bool isConnectionString(const char *text)
{
    return std::strncmp(text, "postgresql://", 13) == 0 || std::strncmp(text, "postgres://", 11) == 0
           || std::strchr(text, '=') != nullptr;
}

enum class StringCheck { Usable, HoldsPassword, DoesNotParse };

// libpq reads a dbname that is itself a connection string as one, and the
// server quotes a database name in its messages: a password in there, or
// in a string within that one, is refused as one at the top would be.
StringCheck checkConnectionString(const QByteArray &database)
{
    QByteArray text = database;
    for (int depth = 0; depth < 4; ++depth) {
        char *message = nullptr;
        PQconninfoOption *options = pq().PQconninfoParse(text.constData(), &message);
        if (!options) {
            // libpq's message may quote part of the string, a password with it.
            pq().PQfreemem(message);
            return StringCheck::DoesNotParse;
        }
        bool password = false;
        QByteArray within;
        for (const PQconninfoOption *option = options; option->keyword; ++option) {
            if (!option->val || !*option->val)
                continue;
            if (std::strcmp(option->keyword, "password") == 0 || std::strcmp(option->keyword, "sslpassword") == 0)
                password = true;
            else if (std::strcmp(option->keyword, "dbname") == 0 && isConnectionString(option->val))
                within = option->val;
        }
        pq().PQconninfoFree(options);
        if (password)
            return StringCheck::HoldsPassword;
        if (within.isEmpty())
            return StringCheck::Usable;
        text = within;
    }
    return StringCheck::DoesNotParse;
}

// The server's SQLSTATE, taken out of a message that libpq was asked to make
// verbose ("FATAL:  28000: role ..."), along with the line of the server's
// source that verbose messages end with; empty when it holds none (libpq's
// own failure: no server, TLS refused).
QString takeSqlState(QString &message)
{
    static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5}): "));
    static const QRegularExpression location(QStringLiteral("^[^\\n]*\\.c:[0-9]+$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = code.match(message);
    if (!match.hasMatch())
        return QString();
    QString state = match.captured(1);
    message.remove(match.capturedStart(1), match.capturedLength(1) + 2);
    message.remove(location);
    return state;
}

// The string's connect_timeout, in seconds, as libpq would take it; 0 is
// no limit.
int connectTimeout(PGconn *connection)
{
    int seconds = 0;
    PQconninfoOption *options = pq().PQconninfo(connection);
    for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
        if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val)
            seconds = std::atoi(option->val);
    }
    pq().PQconninfoFree(options);
    return seconds <= 0 ? 0 : std::max(seconds, 2);
}

struct Connecting
{
    PGconn *connection = nullptr; // null on failure
    QString error;
    bool retry = false;
};

// Completes a connection that PQconnectStartParams began, step by step:
// libpq gives a failed connection's reason only as text, and puts the
// server's SQLSTATE into that text only when asked before connecting. The
// stage reached tells libpq's own refusals apart from a server out of reach:
// a failure while TLS is agreed (a server without it, a certificate that
// does not match) or wanting a password stays a failure.
Connecting completeConnection(PGconn *connection)
{
    pq().PQsetErrorVerbosity(connection, PQERRORS_VERBOSE);
    const int timeout = connectTimeout(connection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    ConnStatusType stage = pq().PQstatus(connection);
    while (pq().PQstatus(connection) != CONNECTION_BAD && polling != PGRES_POLLING_OK) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int wait = timeout == 0 ? -1 : int(std::max<long long>(0, left.count()));
        pollfd socket = {pq().PQsocket(connection), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&socket, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            pq().PQfinish(connection);
            return {nullptr, QStringLiteral("the server did not answer within %1 s").arg(timeout), true};
        }
        stage = pq().PQstatus(connection);
        polling = pq().PQconnectPoll(connection);
    }
    if (polling == PGRES_POLLING_OK) {
        pq().PQsetErrorVerbosity(connection, PQERRORS_DEFAULT);
        return {connection, QString(), false};
    }
    QString message = QString::fromUtf8(pq().PQerrorMessage(connection));
    const QString state = takeSqlState(message);
    bool retry = !pq().PQconnectionNeedsPassword(connection) && stage != CONNECTION_SSL_STARTUP
                 && stage != CONNECTION_GSS_STARTUP;
    if (!state.isEmpty())
        retry = passesLater(state.toLatin1().constData());
    pq().PQfinish(connection);
    message = withoutPassword(message);
    if (message.isEmpty())
        message = QStringLiteral("the server could not be reached");
    return {nullptr, message, retry};
}

// Set for the session at the start, unless the string gives options of its
// own: a desk waits at most 30 s for a lock another sync of the desk holds
// (a sync stopped half way) and 5 minutes for one statement; the server
// ends a session left idle half way through a sync after a minute, and
// probes a quiet connection after 20 s, so that a desk gone from the network
// (a laptop suspended) lets go of its lock within about a minute.
constexpr const char *SessionOptions =
    "-c lock_timeout=30s -c statement_timeout=5min -c idle_in_transaction_session_timeout=1min "
    "-c tcp_keepalives_idle=20 -c tcp_keepalives_interval=10 -c tcp_keepalives_count=3 "
    "-c tcp_user_timeout=60000";

} // namespace

QString connectionStringProblem(const QString &database)
{
    // Without the library nothing can be said of the string; connecting says
    // why.
    if (!pq().error.isEmpty())
        return QString();
    switch (checkConnectionString(database.toUtf8())) {
    case StringCheck::Usable: return QString();
    case StringCheck::DoesNotParse: return QStringLiteral("the PostgreSQL connection string does not parse");
    case StringCheck::HoldsPassword: break;
    }
    return QStringLiteral("the PostgreSQL connection string holds a password; give it in ~/.pgpass "
                          "(or the file PGPASSFILE names, or PGPASSWORD) instead, where the command line "
                          "does not show it");
}

QString connectionHost(const QString &database)
{
    if (!pq().error.isEmpty())
        return QString();
    char *message = nullptr;
    PQconninfoOption *options = pq().PQconninfoParse(database.toUtf8().constData(), &message);
    if (!options) {
        pq().PQfreemem(message);
        return QString();
    }
    // The host's name as written, else its address.
    QString host, address;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::strcmp(option->keyword, "host") == 0)
            host = QString::fromUtf8(option->val);
        else if (std::strcmp(option->keyword, "hostaddr") == 0)
            address = QString::fromUtf8(option->val);
    }
    pq().PQconninfoFree(options);
    return host.isEmpty() ? address : host;
}

void loadPostgresClient()
{
    (void)pq();
}

std::unique_ptr<SyncDatabase> connectPostgres(const QString &database, QString &error, bool &retry)
{
    retry = false;
    error = pq().error;
    if (error.isEmpty())
        error = connectionStringProblem(database);
    if (!error.isEmpty())
        return nullptr;
    const QByteArray conninfo = database.toUtf8();
    // The string's own settings win over these defaults. The client, too,
    // probes a quiet connection, to notice a server gone within a minute.
    const char *keywords[] = {"connect_timeout",  "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "options",
                              "application_name", "dbname",           nullptr};
    const char *values[] = {
        "10", "20", "10", "3", "60000", SessionOptions, "dialvane-calls sync", conninfo.constData(), nullptr};
    PGconn *started = pq().PQconnectStartParams(keywords, values, 1);
    if (!started) {
        error = QStringLiteral("out of memory");
        retry = true;
        return nullptr;
    }
    // A value libpq cannot use (sslmode=bogus) fails before any server is
    // tried, and libpq says so only in words; its ping tells that from a
    // server out of reach, and makes no attempt either when the values are
    // wrong.
    const bool failedAtOnce = pq().PQstatus(started) == CONNECTION_BAD;
    const Connecting connecting = completeConnection(started);
    if (!connecting.connection) {
        error = connecting.error;
        retry = connecting.retry;
        if (retry && failedAtOnce && pq().PQpingParams(keywords, values, 1) == PQPING_NO_ATTEMPT)
            retry = false;
        return nullptr;
    }
    return std::make_unique<Postgres>(connecting.connection);
}

} // namespace CallsTool
