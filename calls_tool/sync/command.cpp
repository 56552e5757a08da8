// SPDX-License-Identifier: MIT
#include "sync/command.h"

#include "cli/console.h"
#include "cli/exit_status.h"
#include "sync/database.h"
#include "sync/follow.h"
#include "sync/outcome.h"
#include "sync/postgres.h"
#include "sync/run.h"

#include <QSysInfo>

namespace CallsTool {

namespace {

int exitFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return ExitOk;
    case Outcome::FileFailed: return ExitUnreadable;
    case Outcome::Unusable: return ExitUsage;
    case Outcome::DatabaseLost:
    case Outcome::DatabaseRefused: break;
    }
    return ExitCannotWrite;
}

int syncOnce(const SyncOptions &options)
{
    QString error;
    Counts counts;
    const Outcome outcome = syncRun(options.database, options.desk, options.path, counts, error);
    if (outcome != Outcome::Done) {
        const bool plain = outcome == Outcome::FileFailed || outcome == Outcome::Unusable;
        say(plain ? error : QStringLiteral("the database: ") + error);
        return exitFor(outcome);
    }
    say(countsText(counts, options.desk), STDOUT_FILENO);
    return ExitOk;
}

} // namespace

int runSync(const SyncOptions &options)
{
    if (!options.follow)
        return syncOnce(options);
    if (databaseKind(options.database) == DatabaseKind::Postgres) {
        const QString problem = connectionStringProblem(options.database);
        if (!problem.isEmpty()) {
            say(problem);
            return ExitUsage;
        }
    }
    return follow(options);
}

int runSyncCommand(const CommandArguments &arguments)
{
    const QString desk = arguments.isSet(QStringLiteral("desk")) ? arguments.value(QStringLiteral("desk"))
                                                                 : QSysInfo::machineHostName();
    if (desk.isEmpty())
        return usageError(QStringLiteral("the desk needs a name"), arguments.name);
    // Bytes that are not UTF-8 reach us as U+FFFD, each: two different such
    // names would be one desk in the database.
    if (desk.contains(QChar::ReplacementCharacter))
        return usageError(QStringLiteral("the desk name is not UTF-8 text; give it in UTF-8 (a byte that is not "
                                         "becomes U+FFFD, and two desks would look like one)"),
                          arguments.name);
    // An empty name would be an SQLite database in memory, gone at exit.
    if (arguments.positional.first().isEmpty())
        return usageError(QStringLiteral("the database needs a name"), arguments.name);
    return runSync(
        {arguments.positional.first(), desk, arguments.dataFile(), arguments.isSet(QStringLiteral("follow"))});
}

} // namespace CallsTool
