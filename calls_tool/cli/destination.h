// SPDX-License-Identifier: MIT
#pragma once

#include "cli/exit_status.h"
#include "format/writer.h"
#include "read/log_reader.h"

#include <QString>

#include <memory>
#include <optional>

// Where a command's output goes: standard output or the file of -o. It is
// written as the log is read, with no lock on the log held (see LogReading),
// so a slow reader (a pager) keeps no write of the program waiting.
namespace CallsTool {

class Destination;

// Notes which descriptors the tool was started with, before it opens any of
// its own: -o /dev/fd/N means an inherited descriptor N, never one the
// toolkit opened meanwhile under that number.
void noteInheritedDescriptors();

// Whether name is a symbolic link that leads to nothing: written through,
// it would make a file where the link points, out of sight of the name.
// -o refuses one, and so does sync for its SQLite file, in these words.
bool leadsToNothing(const QByteArray &name);
QString symbolicLinkRefused();

class CommandOutput
{
public:
    CommandOutput();
    ~CommandOutput();
    CommandOutput(const CommandOutput &) = delete;
    CommandOutput &operator=(const CommandOutput &) = delete;

    // output is -o's file, empty for standard output; path is the data file.
    // ExitOk, or the status of a failure with its message printed.
    int open(const QString &output, const QString &path);
    Writer &out() { return *m_out; }
    // A LogReading's PieceDone: what the piece's calls gave goes out now, so
    // a reader has the first calls at once. False once a write failed.
    bool flushPiece();
    // A visitor's answer: stop reading once the output cannot be written.
    bool writing() const { return !m_out->failed(); }
    // Ends the command: the read's failure, then the output's.
    int finish(const ReadResult &read, int status = ExitOk);

private:
    std::unique_ptr<Destination> m_destination;
    std::optional<Writer> m_out;
    int m_outputFd = -1;
};

} // namespace CallsTool
