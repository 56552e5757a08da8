// SPDX-License-Identifier: MIT
#include "tool_run.h"

#include <QProcess>

namespace TestSupport {

namespace {

// Starts the prepared process, waits for it and collects its exit code and both output streams;
// the runTool() overloads differ in how they prepare the child.
Run finish(QProcess &process, int timeoutMs)
{
    process.start();
    Run run;
    // This is false for a program that could not start as well as for one out of time; both leave
    // exitCode at -1.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end, so that what it wrote before can be read below.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

QString toolPath()
{
    return qEnvironmentVariable("DIALVANE_TEST_BINARY_DIR") + QStringLiteral("/dialvane-calls");
}

Run runTool(const QStringList &args, const std::function<void()> &inChild, int timeoutMs)
{
    QProcess process;
    process.setProgram(toolPath());
    process.setArguments(args);
    if (inChild)
        process.setChildProcessModifier(inChild);
    return finish(process, timeoutMs);
}

Run runTool(const QStringList &args, const QProcessEnvironment &environment, int timeoutMs, const QString &folder)
{
    QProcess process;
    process.setProgram(toolPath());
    process.setArguments(args);
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    return finish(process, timeoutMs);
}

} // namespace TestSupport
