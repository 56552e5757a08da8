// SPDX-License-Identifier: MIT
#include "sync/postgres.h"

#include "sync/libpq.h"

#include <QRegularExpression>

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
