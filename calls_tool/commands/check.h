// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "read/log_reader.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>

// check: the file's shape and any damage; exit status 1 for a damaged file.
namespace CallsTool {

int runCheck(const CommandArguments &arguments);

// The file's shape: length, records, calls, the blank last record, a partial
// last record, NUL bytes. Any of the last three makes the file damaged; an
// empty file is well-formed. Control characters other than TAB, CR and LF
// (which a user can paste into any field) are a note: text nobody types, but
// no damage to the file.
class Check
{
public:
    // count calls one after another, the first at position `first`.
    void addRun(const char *records, std::size_t count, std::int64_t first);
    struct Report
    {
        QByteArray text;
        bool wellFormed = true;
    };
    Report report(const Shape &shape) const;

private:
    struct Found
    {
        std::int64_t count = 0;
        std::array<std::int64_t, 10> first{};
        void add(std::int64_t position);
        QByteArray text() const;
    };
    Found m_nul;
    Found m_controls;
};

} // namespace CallsTool
