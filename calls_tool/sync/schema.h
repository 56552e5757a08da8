// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The tables sync keeps in the database and the version they are at. The
// database's owner makes them (setup); a sync into an SQLite file, which has
// one user, makes them itself.
namespace CallsTool {

class SyncDatabase;

constexpr int SchemaVersion = 2;

// The columns of a row of calls, in the order callValues gives them.
extern const std::vector<const char *> CallColumns;

// The version of the tables, 0 when there are none, -1 when the role may
// not read it.
bool tablesVersion(SyncDatabase &db, int &version);

// Before a sync, in its transaction: for SQLite makes the tables or brings
// them to this version; for PostgreSQL only checks that they are at this
// version and that the desk is the role's to write. False on failure: with
// refused set and error saying why when the run cannot go on as asked, else
// the database's own error says why.
bool ensureSchema(SyncDatabase &db, const QByteArray &desk, QString &error, bool &refused);

// Makes the tables, or brings them from an earlier version to this one,
// keeping every call; a line saying which into done.
bool makeOrMigrate(SyncDatabase &db, QStringList &done, QString &error, bool &refused);

} // namespace CallsTool
