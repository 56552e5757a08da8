// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

#include <QByteArray>

#include <cstdint>

// show: every field of one call.
namespace CallsTool {

int runShow(const CommandArguments &arguments);

// Every field of one call, a multi-line field as lines under each other.
QByteArray showCall(const char *record, std::int64_t position, std::int64_t calls);

} // namespace CallsTool
