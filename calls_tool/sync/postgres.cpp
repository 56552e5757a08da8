// SPDX-License-Identifier: MIT
#include "sync/postgres.h"

#include "sync/libpq.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

    // The advisory lock (held to the end of the transaction) makes the syncs
    // of every desk take turns, the creation of the tables included.
    bool begin() override { return exec("BEGIN") && exec("SELECT pg_advisory_xact_lock(1684627830)"); }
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
        bool sent = true;
        std::vector<SqlValue> row;
        for (std::size_t r = 0; r < count; ++r) {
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
            if (chunk.size() >= (1 << 16)) {
                sent = pq().PQputCopyData(m_connection, chunk.constData(), int(chunk.size())) == 1;
                chunk.clear();
                if (!sent)
                    break;
            }
        }
        if (sent && !chunk.isEmpty())
            sent = pq().PQputCopyData(m_connection, chunk.constData(), int(chunk.size())) == 1;
        pq().PQputCopyEnd(m_connection, sent ? nullptr : "the rows could not be sent");
        bool ok = sent;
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

    void failFrom(const PGresult *result)
    {
        const char *state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // Class 08 is the connection's; 57P is the server shutting down.
        const bool serverGone = state && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0);
        const char *message = result ? pq().PQresultErrorMessage(result) : "";
        if (!message || !*message)
            message = pq().PQerrorMessage(m_connection);
        fail(withoutPassword(QString::fromUtf8(message)), serverGone || pq().PQstatus(m_connection) != CONNECTION_OK);
        setKeyTaken(state && std::strcmp(state, "23505") == 0); // unique_violation
    }

    PGconn *m_connection;
};

} // namespace

QString connectionStringProblem(const QString &database)
{
    // Without the library nothing can be said of the string; connecting says
    // why.
    if (!pq().error.isEmpty())
        return QString();
    char *message = nullptr;
    PQconninfoOption *options = pq().PQconninfoParse(database.toUtf8().constData(), &message);
    if (!options) {
        // libpq's message may quote part of the string, a password with it.
        pq().PQfreemem(message);
        return QStringLiteral("the PostgreSQL connection string does not parse");
    }
    bool password = false;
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

std::unique_ptr<SyncDatabase> connectPostgres(const QString &database, QString &error)
{
    error = pq().error;
    if (error.isEmpty())
        error = connectionStringProblem(database);
    if (!error.isEmpty())
        return nullptr;
    const QByteArray conninfo = database.toUtf8();
    // The string's own settings win over these defaults.
    const char *keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"10", "dialvane-calls sync", conninfo.constData(), nullptr};
    PGconn *connection = pq().PQconnectdbParams(keywords, values, 1);
    if (!connection) {
        error = QStringLiteral("out of memory");
        return nullptr;
    }
    if (pq().PQstatus(connection) != CONNECTION_OK) {
        error = withoutPassword(QString::fromUtf8(pq().PQerrorMessage(connection)));
        pq().PQfinish(connection);
        return nullptr;
    }
    return std::make_unique<Postgres>(connection);
}

} // namespace CallsTool
