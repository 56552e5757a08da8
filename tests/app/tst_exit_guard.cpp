// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QTest>

class TestExitGuard : public QObject
{
    Q_OBJECT
private slots:
    void endsWithTheStatus_data();
    void endsWithTheStatus();
};

void TestExitGuard::endsWithTheStatus_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    // Stuck: the guard ends it, with the status it was given.
    QTest::newRow("stuck") << QStringLiteral("stuck") << 7;
    // Ending by itself: its own status, long before the guard would wake.
    QTest::newRow("ends by itself") << QStringLiteral("ends") << 3;
}

void TestExitGuard::endsWithTheStatus()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    QProcess child;
    child.start(QStringLiteral(EXIT_GUARD_CHILD), {mode});
    QVERIFY(child.waitForStarted());
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
        QFAIL("the process was still running after 20 s");
    }
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), status);
}

QTEST_GUILESS_MAIN(TestExitGuard)
#include "tst_exit_guard.moc"
