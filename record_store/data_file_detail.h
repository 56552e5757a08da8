// SPDX-License-Identifier: MIT
#pragma once

// The store's tuning knobs for the benchmarks and tests: an append or a
// write-back without the flush to stable storage (to measure what the flush
// costs), and how long an operation waits for another process's lock. The
// program goes through the public operations in data_file.h, which always
// flush and wait the full time.

#include "data_file.h"

#include <chrono>

namespace PhoneData::detail {

enum class Flush { Yes, No };

Status writeBackRecord(std::int32_t position, const QByteArray &shown, const CallRecord &record, WriteBack &outcome,
                       const QString &path, Flush flush);
Status appendCall(const CallRecord &call, AppendResult &result, const QString &path, Flush flush);

// How long an operation waits for another process's lock before it gives up.
void setLockWait(std::chrono::milliseconds wait);

} // namespace PhoneData::detail
