// SPDX-License-Identifier: MIT
#pragma once

#include "sync/database.h"

#include <QString>

#include <memory>

// The PostgreSQL back end of sync, through libpq loaded at run time.
namespace CallsTool {

// Why a PostgreSQL connection string cannot be used: it holds a password (which
// belongs in ~/.pgpass, PGPASSFILE or PGPASSWORD) or does not parse. Empty when
// it can. Never quotes the string.
QString connectionStringProblem(const QString &database);

// The host a connection string names (a socket folder too), as it is
// written; empty when it names none or does not parse.
QString connectionHost(const QString &database);

// Loads PostgreSQL's client library, if it is not loaded yet; connecting
// says why when it cannot be.
void loadPostgresClient();

// Connects; on failure null, error says why, and retry whether the same may
// pass later (no server, or one starting) or not (a password or a role
// refused, TLS refused, no such database, a value libpq cannot use).
std::unique_ptr<SyncDatabase> connectPostgres(const QString &database, QString &error, bool &retry);

} // namespace CallsTool
