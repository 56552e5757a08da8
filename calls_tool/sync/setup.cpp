// SPDX-License-Identifier: MIT
#include "sync/setup.h"

#include "cli/console.h"
#include "cli/exit_status.h"
#include "sync/database.h"
#include "sync/open_database.h"
#include "sync/outcome.h"
#include "sync/postgres.h"
#include "sync/schema.h"

#include <QStringList>

#include <memory>

namespace CallsTool {

namespace {

struct Roles
{
    QStringList desks; // and the role of each, in roles
    QStringList roles;
    QStringList readers;
};

// A role's name in a statement, where no parameter can stand: quoted, its
// quotes doubled, so it is only ever a name.
QByteArray quotedName(const QByteArray &name)
{
    QByteArray quoted = name;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

QByteArray nameList(const std::vector<SqlRow> &rows)
{
    QByteArray out;
    for (const SqlRow &row : rows)
        out += (out.isEmpty() ? "" : ", ") + quotedName(row.front());
    return out;
}

// The role that runs setup owns the tables, or may make them when there are
// none yet; and it is no desk's or reader's, since the row policies hold no
// owner.
bool isTheOwner(SyncDatabase &db, const Roles &asked, QString &error, bool &refused)
{
    std::vector<SqlRow> rows;
    if (!db.exec("SELECT current_user, CASE WHEN to_regclass('dialvane_schema') IS NULL THEN "
                 "CASE WHEN has_schema_privilege(current_schema(), 'CREATE') THEN 1 ELSE 0 END "
                 "WHEN pg_has_role((SELECT relowner FROM pg_class WHERE oid = to_regclass('dialvane_schema')), "
                 "'USAGE') THEN 1 ELSE 0 END, (SELECT pg_get_userbyid(relowner) FROM pg_class "
                 "WHERE oid = to_regclass('dialvane_schema')), COALESCE(current_schema(), ''), "
                 "CASE WHEN to_regclass('dialvane_desks') IS NULL THEN 0 ELSE 1 END",
                 {}, &rows)
        || rows.empty())
        return false;
    const SqlRow &row = rows.front();
    const QString role = QString::fromUtf8(row[0]);
    if (row[1] != "1") {
        refused = true;
        error = row[2].isEmpty() ? QStringLiteral("role %1 may not make tables in schema %2: setup is for the "
                                                  "database's owner (createdb -O OWNER)")
                                       .arg(role, QString::fromUtf8(row[3]))
                                 : QStringLiteral("setup is for the owner of the database's tables, role %1, "
                                                  "not %2")
                                       .arg(QString::fromUtf8(row[2]), role);
        return false;
    }
    const bool lists = row[4] == "1";
    rows.clear();
    if (lists
        && !db.exec("SELECT desk FROM dialvane_desks WHERE role = current_user UNION ALL "
                    "SELECT '' FROM dialvane_readers WHERE role = current_user",
                    {}, &rows))
        return false;
    if (!rows.empty() || asked.roles.contains(role) || asked.readers.contains(role)) {
        refused = true;
        error = QStringLiteral("role %1 owns the tables, which no row policy holds: give each desk and "
                               "reader a role of its own")
                    .arg(role);
        return false;
    }
    return true;
}

// Every role named exists on the server: setup makes none, as that takes
// more than a database's owner may do.
bool rolesExist(SyncDatabase &db, const Roles &asked, QString &error, bool &refused)
{
    for (const QString &role : asked.roles + asked.readers) {
        std::vector<SqlRow> rows;
        if (!db.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {role.toUtf8()}, &rows))
            return false;
        if (rows.empty()) {
            error = QStringLiteral("there is no role %1 on the server: its administrator makes it first "
                                   "(createuser %1)")
                        .arg(role);
            refused = true;
            return false;
        }
    }
    return true;
}

bool addRoles(SyncDatabase &db, const Roles &asked)
{
    for (qsizetype i = 0; i < asked.desks.size(); ++i) {
        if (!db.exec("INSERT INTO dialvane_desks (desk, role) VALUES ($1, $2) "
                     "ON CONFLICT (desk) DO UPDATE SET role = EXCLUDED.role",
                     {asked.desks[i].toUtf8(), asked.roles[i].toUtf8()}))
            return false;
    }
    for (const QString &reader : asked.readers) {
        if (!db.exec("INSERT INTO dialvane_readers (role) VALUES ($1) ON CONFLICT DO NOTHING", {reader.toUtf8()}))
            return false;
    }
    return true;
}

// A desk's role: read the version and the owner's list of desks (which
// its row policy reads); read, add and change its own desk's logs and calls,
// in the columns a sync writes; never delete. A reader: read every desk's
// logs and calls. Whatever a role had before is revoked first, so the rights
// are these whatever was granted by hand.
std::vector<QByteArray> grants(const QByteArray &deskRoles, const QByteArray &readers)
{
    const QByteArray tables = "dialvane_schema, dialvane_desks, dialvane_readers, logs, calls";
    const QByteArray ownDesk = "desk IN (SELECT d.desk FROM dialvane_desks d WHERE d.role = current_user)";
    std::vector<QByteArray> out{"REVOKE ALL ON " + tables + " FROM PUBLIC",
                                "ALTER TABLE logs ENABLE ROW LEVEL SECURITY",
                                "ALTER TABLE calls ENABLE ROW LEVEL SECURITY"};
    for (const char *table : {"logs", "calls"}) {
        out.push_back(QByteArray("DROP POLICY IF EXISTS desk_rows ON ") + table);
        out.push_back(QByteArray("DROP POLICY IF EXISTS reader_rows ON ") + table);
    }
    for (const QByteArray &roles : {deskRoles, readers}) {
        if (!roles.isEmpty())
            out.push_back("REVOKE ALL ON " + tables + " FROM " + roles);
    }
    if (!readers.isEmpty()) {
        out.push_back("GRANT SELECT ON dialvane_schema, logs, calls TO " + readers);
        for (const char *table : {"logs", "calls"})
            out.push_back(QByteArray("CREATE POLICY reader_rows ON ") + table + " FOR SELECT TO " + readers
                          + " USING (true)");
    }
    if (deskRoles.isEmpty())
        return out;
    out.push_back("GRANT SELECT ON dialvane_schema, dialvane_desks TO " + deskRoles);
    out.push_back("GRANT SELECT, INSERT (desk, device, inode, head_hash, calls, digest, is_current), "
                  "UPDATE (head_hash, calls, digest, is_current, last_synced) ON logs TO "
                  + deskRoles);
    out.push_back("GRANT SELECT, INSERT (log_id, position, desk, company, caller, call_time, call_date, "
                  "problem, response, action, taken_by, record_hash, in_log), UPDATE (company, caller, "
                  "call_time, call_date, problem, response, action, taken_by, record_hash, in_log, "
                  "last_changed) ON calls TO "
                  + deskRoles);
    for (const char *table : {"logs", "calls"})
        out.push_back(QByteArray("CREATE POLICY desk_rows ON ") + table + " TO " + deskRoles + " USING (" + ownDesk
                      + ") WITH CHECK (" + ownDesk + ")");
    return out;
}

// The grants and policies for every desk and reader the owner's lists
// hold, those of earlier runs too, made anew; what they are into done.
bool grantAll(SyncDatabase &db, QStringList &done)
{
    std::vector<SqlRow> desks;
    std::vector<SqlRow> deskRoles;
    std::vector<SqlRow> readers;
    if (!db.exec("SELECT desk, role FROM dialvane_desks ORDER BY desk", {}, &desks)
        || !db.exec("SELECT DISTINCT role FROM dialvane_desks ORDER BY role", {}, &deskRoles)
        || !db.exec("SELECT role FROM dialvane_readers ORDER BY role", {}, &readers))
        return false;
    for (const QByteArray &sql : grants(nameList(deskRoles), nameList(readers))) {
        if (!db.exec(sql.constData()))
            return false;
    }
    for (const SqlRow &desk : desks)
        done << QStringLiteral("desk %1: written by role %2")
                    .arg(QString::fromUtf8(desk[0]), QString::fromUtf8(desk[1]));
    for (const SqlRow &reader : readers)
        done << QStringLiteral("reader: role %1").arg(QString::fromUtf8(reader[0]));
    done << QStringLiteral("rights: each desk's role reads, adds and changes its own desk's rows only, and "
                           "deletes none; a reader reads every desk's; no one else reads any");
    return true;
}

bool setUp(SyncDatabase &db, const Roles &asked, QStringList &done, QString &error, bool &refused)
{
    refused = false;
    if (db.kind() == DatabaseKind::Sqlite)
        return makeOrMigrate(db, done, error, refused);
    return isTheOwner(db, asked, error, refused) && rolesExist(db, asked, error, refused)
           && makeOrMigrate(db, done, error, refused) && addRoles(db, asked) && grantAll(db, done);
}

} // namespace

int runSetupCommand(const CommandArguments &arguments)
{
    const QString database = arguments.positional.first();
    const Roles asked{arguments.parser.values(QStringLiteral("desk")),
                      arguments.parser.values(QStringLiteral("role")),
                      arguments.parser.values(QStringLiteral("reader"))};
    if (database.isEmpty())
        return usageError(QStringLiteral("the database needs a name"), arguments.name);
    if (asked.desks.size() != asked.roles.size())
        return usageError(QStringLiteral("each --desk needs its --role, in the same order"), arguments.name);
    for (const QString &name : asked.desks + asked.roles + asked.readers) {
        if (name.isEmpty())
            return usageError(QStringLiteral("a desk or role needs a name"), arguments.name);
    }
    if (databaseKind(database) == DatabaseKind::Sqlite) {
        if (!asked.desks.isEmpty() || !asked.readers.isEmpty())
            return usageError(QStringLiteral("an SQLite file has no roles: --desk, --role and --reader are for "
                                             "PostgreSQL"),
                              arguments.name);
    } else {
        const QString problem = connectionStringProblem(database);
        if (!problem.isEmpty()) {
            say(problem);
            return ExitUsage;
        }
    }
    QString error;
    const std::unique_ptr<SyncDatabase> db = openDatabase(database, error);
    if (!db) {
        say(QStringLiteral("the database: ") + error);
        return ExitCannotWrite;
    }
    QStringList done;
    bool refused = false;
    if (!db->begin(QByteArray()) || !setUp(*db, asked, done, error, refused) || !db->commit()) {
        if (!refused)
            error = db->error();
        db->rollback();
        say(refused ? error : QStringLiteral("the database: ") + error);
        return ExitCannotWrite;
    }
    say(done.join(QLatin1Char('\n')), STDOUT_FILENO);
    return ExitOk;
}

} // namespace CallsTool
