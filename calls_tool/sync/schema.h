// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <vector>

// The tables sync keeps in the database, made on the first run, and the
// version they are at.
namespace CallsTool {

class SyncDatabase;

// The columns of a row of calls, in the order callValues gives them.
extern const std::vector<const char *> CallColumns;

// Makes the tables unless they are there. False on failure: with refused set
// and error saying why when they are of a later release, else the database's
// own error says why.
bool ensureSchema(SyncDatabase &db, QString &error, bool &refused);

} // namespace CallsTool
