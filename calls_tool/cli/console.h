// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Messages of dialvane-calls on standard error, and text on standard output
// written whole.
namespace CallsTool {

extern const QString Program;

// Every byte to fd, again after a signal; false with error set otherwise.
bool writeAll(int fd, const char *data, std::size_t size, int &error);
// strerror's text, beginning in lower case to follow a colon.
QString errorText(int error);
// "dialvane-calls: message" on a line of its own.
void printError(const QString &message);
// The message with a pointer to --help; gives ExitUsage.
int usageError(const QString &message, const QString &command = QString());
// ExitOk, or ExitCannotWrite with the message printed.
int writeStandardOutput(const QByteArray &bytes);

} // namespace CallsTool
