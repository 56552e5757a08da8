// SPDX-License-Identifier: MIT
#pragma once

#include "pg_server.h"
#include "tool_run.h"

#include <QString>
#include <QStringList>

namespace TestSupport {

// A team's database on a server of the test's own, set up as its owner
// would: the roles that log in with a password, and a database of a case's
// own with its tables made by dialvane-calls setup.

// Login roles, each giving password (scram-sha-256 keeps it hashed).
bool makeLoginRoles(const PgServer &server, const QStringList &roles, const QString &password, QString &why);

// A password file that gives password for every role on server, in the
// server's folder, for the tool's PGPASSFILE; its path, or empty and why.
QString writePasswordFile(const PgServer &server, const QString &password, QString &why);
QString passwordFile(const PgServer &server);

// dialvane-calls with args, in folder when one is given, its passwords from
// the server's password file.
Run runToolWithPasswords(const PgServer &server, const QStringList &args, const QString &folder = QString());

enum class Tables { BySetup, None };

// The database name, new, owned by owner; with Tables::BySetup its tables
// made by the owner's dialvane-calls setup (the password from the server's
// password file, if the owner needs one). The owner's connection string, or
// empty and why.
QString freshDatabase(const PgServer &server, const QString &name, QString &why,
                      const QString &owner = QString::fromLatin1(PgServer::Superuser),
                      Tables tables = Tables::BySetup);

} // namespace TestSupport
