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

// The whole file as written: 12 lines, each ended by CR LF.
QByteArray fileBytes();

// Replaces (or creates) the file at path; false when it could not be written.
bool writeFile(const QString &path);

struct ReadResult
{
    bool opened = false;
    QStringList lines;
};

// Reads the lines of the file at path without their line ends. A line ends at
// a CR or a CR LF pair, or at the end of the file; at most MaxLines are kept.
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
