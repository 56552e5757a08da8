// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace TestSupport {

// What fileBytes() gives for a file that is not there (or cannot be opened):
// a text no file in these tests holds, so a missing file never compares equal
// to an empty one, and a failed comparison says why. A case that means "no
// file" checks QFile::exists (or compares with MissingFile) explicitly.
extern const QByteArray MissingFile;

// The whole file, or MissingFile.
QByteArray fileBytes(const QString &path);

// Replaces the file's contents with bytes; false if any of it failed.
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// A call's 830 bytes as the data file holds them: each field cut or padded
// with spaces to its width, in the record's order; fields not given are blank.
QByteArray callRecord(std::initializer_list<QByteArray> fields);

} // namespace TestSupport
