// SPDX-License-Identifier: MIT
// Messages on standard error and whole writes to a file descriptor.
#include "cli/console.h"

#include "cli/exit_status.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace CallsTool {

const QString Program = QStringLiteral("dialvane-calls");

bool writeAll(int fd, const char *data, std::size_t size, int &error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

QString errorText(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

void printError(const QString &message)
{
    const QByteArray line = (Program + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8();
    int error = 0;
    writeAll(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size()), error);
}

int usageError(const QString &message, const QString &command)
{
    const QString hint = command.isEmpty() ? Program : Program + QLatin1Char(' ') + command;
    printError(QStringLiteral("%1 (see %2 --help)").arg(message, hint));
    return ExitUsage;
}

int writeStandardOutput(const QByteArray &bytes)
{
    int error = 0;
    if (!writeAll(STDOUT_FILENO, bytes.constData(), static_cast<std::size_t>(bytes.size()), error)) {
        printError(QStringLiteral("standard output: ") + errorText(error));
        return ExitCannotWrite;
    }
    return ExitOk;
}

} // namespace CallsTool
