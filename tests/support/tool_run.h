// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestSupport {

// dialvane-calls in the build folder the suite was started from.
QString toolPath();

// A finished run of the tool. exitCode is -1 when it crashed or was killed
// for running past its time; out and err are what it wrote until then.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with args to its end. inChild, when given, runs in the tool's
// process before it starts. A tool that has not ended after timeoutMs is
// killed: a hang fails the case instead of blocking the suite.
Run runTool(const QStringList &args, const std::function<void()> &inChild = {}, int timeoutMs = 30000);
// The same with the tool's environment given whole, in folder when one is
// given (else in the suite's own working folder).
Run runTool(const QStringList &args, const QProcessEnvironment &environment, int timeoutMs = 60000,
            const QString &folder = QString());

} // namespace TestSupport
