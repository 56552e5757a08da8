// SPDX-License-Identifier: MIT
#include "sync/outcome.h"

#include "cli/console.h"

namespace CallsTool {

void say(const QString &message, int fd)
{
    // Errors and notes name the program; the report of a sync is plain.
    const QString prefix = fd == STDERR_FILENO ? QStringLiteral("dialvane-calls: ") : QString();
    const QByteArray line = (prefix + message + QLatin1Char('\n')).toUtf8();
    int error = 0;
    writeAll(fd, line.constData(), std::size_t(line.size()), error);
}

QString countsText(const Counts &counts, const QString &desk)
{
    return QStringLiteral("desk %1: %2 new, %3 changed, %4 no longer in the log, %5 back in the log")
        .arg(desk)
        .arg(counts.added)
        .arg(counts.changed)
        .arg(counts.gone)
        .arg(counts.back);
}

} // namespace CallsTool
