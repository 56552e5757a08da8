// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the desk's single-byte code page, for the data file.
// Exactly one byte per UTF-16 code unit, so fixed-width fields never shift.
namespace CodePage {

// A code unit the code page cannot hold (a lone or paired surrogate, a
// character outside Windows-1252) becomes '?'.
QByteArray encode(const QString &text);
// Every byte value decodes to exactly one code unit and encodes back unchanged.
QString decode(const char *bytes, qsizetype size);

} // namespace CodePage
