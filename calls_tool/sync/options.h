// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace CallsTool {

// What a sync is asked to do.
struct SyncOptions
{
    QString database; // a file name (SQLite) or a PostgreSQL connection string
    QString desk;
    QString path; // the data file
    bool follow = false;
};

} // namespace CallsTool
