// SPDX-License-Identifier: MIT
#pragma once

#include "sync/options.h"

// sync --follow: a sync on each change to the data file's folder.
namespace CallsTool {

// Syncs until stopped, or until the folder goes; gives the exit status.
int follow(const SyncOptions &options);

} // namespace CallsTool
