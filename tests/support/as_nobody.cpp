// SPDX-License-Identifier: MIT
#include "as_nobody.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QProcess>
#include <QTest>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Set for the child, so that a child still running as root fails instead of
// starting another child.
const char ChildMark[] = "DIALVANE_UNPRIVILEGED_CHILD";

} // namespace

bool becomeUser(uid_t id)
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
}

void becomeNobodyOrExit()
{
    if (becomeUser(NobodyId))
        return;
    static const char message[] = "could not leave root for the user nobody\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(77);
}

void becomeNobodyWithOneProcessOrExit()
{
    becomeNobodyOrExit();
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0)
        ::_exit(125);
}

LeakCheckOff::LeakCheckOff() : m_before(qgetenv("ASAN_OPTIONS"))
{
    qputenv("ASAN_OPTIONS", m_before + (m_before.isEmpty() ? "" : ":") + "detect_leaks=0");
}

LeakCheckOff::~LeakCheckOff()
{
    if (m_before.isNull())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", m_before);
}

void checkAsNobody(const QObject *testCase)
{
    if (qEnvironmentVariableIsSet(ChildMark))
        QFAIL("the child meant to run as nobody still runs as root");

    const QByteArray function = QTest::currentTestFunction();
    QString selection = QString::fromLatin1(function);
    if (QTest::currentDataTag())
        selection += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildMark), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), QDir::tempPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QDir::tempPath());
    process.setChildProcessModifier(becomeNobodyOrExit);
    process.start(QCoreApplication::applicationFilePath(), {selection});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QVERIFY(process.waitForFinished(120000));
    const QByteArray output = process.readAll();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output.constData());
    // A child that skipped or ran nothing must not pass for one that checked:
    // the case itself passed, and nothing but it and the two fixed steps ran.
    const QByteArray passLine = "PASS   : " + QByteArray(testCase->metaObject()->className()) + "::" + function;
    QVERIFY2(output.contains(passLine), output.constData());
    QVERIFY2(output.contains("Totals: 3 passed, 0 failed, 0 skipped"), output.constData());
}

} // namespace TestSupport
