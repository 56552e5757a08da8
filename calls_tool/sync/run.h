// SPDX-License-Identifier: MIT
#pragma once

#include "sync/outcome.h"

#include <QString>

// One sync of the data file at `path` into a database, in one transaction:
// the calls that are new, changed, gone from the log or back in it. A file
// replaced while it was read is read again, a few times.
namespace CallsTool {

class SyncDatabase;

// Into an open database.
Outcome syncRun(SyncDatabase &db, const QString &desk, const QString &path, Counts &counts, QString &error);
// Into the database a file name or connection string names, connecting while
// the file is first read.
Outcome syncRun(const QString &database, const QString &desk, const QString &path, Counts &counts, QString &error);

} // namespace CallsTool
