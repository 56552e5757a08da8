// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The credits file: written with fixed content at every start into the
// working directory, read by the About window from the program's directory.
namespace Credits {

inline const QString FileName = QStringLiteral("DV Credits.txt");
// The About window holds at most this many lines; the rest are ignored.
constexpr int MaxLines = 3000;
// And reads at most this many bytes of the file: 3000 lines of ordinary text
// as wide as the panel (about 55 characters) take some 170 kB, so no file a
// person writes is cut, while a device or a huge file behind the name cannot
// fill the memory or stall the window.
constexpr qsizetype MaxBytes = qsizetype(256) * 1024;

// The whole file as written: 12 lines, each ended by CR LF.
QByteArray fileBytes();

// Replaces (or creates) the file at path; false when it could not be written.
// Through ReplaceFile::write: whatever the name was (a link, another file),
// only the name changes, and a file that cannot be written whole leaves the
// old one as it was. A regular file that already holds exactly these bytes
// is left in place.
bool writeFile(const QString &path);

struct ReadResult
{
    bool opened = false;
    QStringList lines;
};

// Reads the lines of the file at path without their line ends. A line ends at
// a CR or a CR LF pair, or at the end of the file; at most MaxLines are kept,
// from the first MaxBytes bytes. Only a regular file (a link to one counts) is
// read; a FIFO, device, socket or directory is not opened as one (opened
// stays false) and never blocks the reader.
ReadResult readFile(const QString &path);

// The lines the About window shows: the file beside the executable, or, when
// there is none (an installed program, or one started from elsewhere), the
// one this start wrote into the working directory; no lines when neither
// can be read.
QStringList readForAboutWindow();

} // namespace Credits

// The main window's load: writes the credits file into the working directory.
// A directory that cannot be written leaves the program running without it.
void WriteCreditsFile();
