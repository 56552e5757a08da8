// SPDX-License-Identifier: MIT
#pragma once

#include "format/writer.h"

#include <cstdint>

// export's formats, a call at a time as the file streams by. All output is
// UTF-8.
namespace CallsTool {

// RFC 4180: header of the field names, CR LF after every row, a field with a
// comma, quote, CR or LF quoted and its quotes doubled. Unless raw, a cell
// that a spreadsheet would take for a formula (beginning with =, +, -, @, TAB
// or CR) is quoted with an apostrophe in front, so it shows as text.
void writeCsvHeader(Writer &out, bool byteOrderMark);
void writeCsvRow(Writer &out, const char *record, bool raw);
// An array with one object per call and line: "position" and the eight fields.
void writeJsonCall(Writer &out, const char *record, std::int64_t position, bool first);
void writeJsonEnd(Writer &out, bool anyCall);

} // namespace CallsTool
