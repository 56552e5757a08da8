#pragma once

#include "data_file.h"

// The store's own seams, for measuring what the flush to stable storage
// costs. The program goes through the public operations in data_file.h, which
// always flush.
namespace PhoneData::detail {

enum class Flush { Yes, No };

Status putRecord(std::int32_t position, const CallRecord &record, const QString &path, Flush flush);
Status appendCall(const CallRecord &call, AppendResult &result, const QString &path, Flush flush);

} // namespace PhoneData::detail
