// SPDX-License-Identifier: MIT
// Every system call of every writing operation failing in turn, and the flushes.
#include "store_fixture.h"

#include "fault_seam.h"

using namespace StoreTest;
using namespace PhoneData::detail;

// Runs writing operations by name through a seam that counts system calls and can make a chosen
// one fail, then compares the data file byte for byte. The first test does a run without a fault
// to learn the number of calls, then repeats the operation once per call index with that call
// failing. The second test makes nothing fail and compares the number of flushes with the number
// of data writes. Both depend on the order prepare, arm, run, read the counters, because the
// counters describe the run since arming.
class TestStoreFaultSeam : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fixture.initTestCase()); }
    // Qt Test calls this before each data row and cleanup() after it, so no row inherits a file
    // from another.
    void init() { QVERIFY(m_fixture.init()); }
    void cleanup() { m_fixture.cleanup(); }

    void everyFailingSystemCallLeavesTheFileAsItWas_data();
    void everyFailingSystemCallLeavesTheFileAsItWas();
    void writesAreFlushedBeforeSuccess_data();
    void writesAreFlushedBeforeSuccess();

private:
    Fixture m_fixture;
};

void TestStoreFaultSeam::everyFailingSystemCallLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("error");
    // How much the failing call gets through before it reports the error: 0 fails it outright, 100
    // leaves a partial effect to be undone.
    QTest::addColumn<int>("bytesFirst");

    const QByteArray a = callBytes("a");
    const QByteArray blank = blankBytes();
    struct Case
    {
        const char *name;
        QString operation;
        QByteArray before;
        QByteArray after;
    };
    // In the partial case the file ends 300 bytes into record 2. The append must keep those bytes,
    // fill the record with RL - 300 spaces and put the new call in record 3, so that records stay
    // aligned to RL.
    const Case cases[] = {
        {"append over the blank record", "AppendCall", a + blank, a + callBytes("new") + blank},
        {"append behind a partial call", "AppendCall", a + a.left(300),
         a + a.left(300) + QByteArray(RL - 300, ' ') + callBytes("new") + blank},
        {"append to a missing file", "AppendCall", QByteArray(), callBytes("new") + blank},
        {"write back", "WriteBackRecord", a + blank, callBytes("back") + blank},
        {"delete all", "DeleteDataFile", a + blank, "<missing>"},
    };
    for (const Case &c : cases) {
        // The first element fixes the type as a pair of int and const char *, which lets the
        // others be bare braces. Five cases, three errors and two byte counts make 30 rows.
        for (auto [error, label] : {std::pair{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EINTR, "EINTR"}}) {
            for (int bytesFirst : {0, 100}) {
                QTest::addRow("%s, %s after %d bytes", c.name, label, bytesFirst)
                    << c.operation << c.before << c.after << error << bytesFirst;
            }
        }
    }
}

void TestStoreFaultSeam::everyFailingSystemCallLeavesTheFileAsItWas()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, error);
    QFETCH(int, bytesFirst);

    // The operation's calls are counted once without a fault; then each in
    // turn fails. An interrupted call is taken again and must do no harm.
    // Each run starts with no data home, so that Delete all makes the same calls.
    const auto prepare = [&] {
        QFile::remove(FileName);
        // removeRecursively() also returns true for a directory that does not exist, so the first
        // run passes here too. An empty before means no file is written at all.
        return QDir(QFileInfo(m_fixture.m_dataHome).path()).removeRecursively()
               && (before.isEmpty() || writeDataFile(before));
    };
    QVERIFY(prepare());
    // Index 1000 lies beyond the calls the operation is expected to make, so the run completes and
    // yields the plain count.
    armFault({1000, error, 0});
    QCOMPARE(runOperation(operation), QByteArray("ok"));
    const int calls = systemCallsMade();
    // With a count of zero the loop below would not run and the test would pass without having
    // tried anything.
    QVERIFY(calls > 3);
    QCOMPARE(readDataFile(), after);

    for (int at = 0; at < calls; ++at) {
        QVERIFY(prepare());
        armFault({at, error, std::size_t(bytesFirst)});
        const QByteArray report = runOperation(operation);
        // Read before disarming, so that the answer belongs to this run. Since indexes start at 0
        // and stop at calls - 1, a fault that did not fire means the operation took a different
        // path from the counted run.
        const bool fired = faultFired();
        armFault({});
        QVERIFY(fired);
        const QByteArray file = readDataFile();
        const QByteArray where =
            operation.toLatin1() + " with call " + QByteArray::number(at) + " failing: " + report;
        // Success despite the fault is accepted for any of the errors, but then the complete
        // result must be in the file.
        if (report == "ok") {
            QVERIFY2(file == after, where.constData());
        } else {
            // EINTR has to be absorbed by a retry, so a failure report is acceptable for ENOSPC
            // and EIO alone.
            QVERIFY2(error != EINTR, where.constData());
            QVERIFY2(!report.contains("put back"), where.constData());
            // A file that an append was to create may stay behind, empty.
            QVERIFY2(file == before || (before.isEmpty() && file == "<missing>"), where.constData());
        }
    }
}

void TestStoreFaultSeam::writesAreFlushedBeforeSuccess_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("writes"); // of file data, each to be flushed before the next step

    const QByteArray a = callBytes("a");
    const QByteArray blank = blankBytes();
    QTest::newRow("append over the blank record") << QStringLiteral("AppendCall") << a + blank << 2;
    // One write more than the other appends, because the 300-byte remainder is first filled up to
    // a whole record.
    QTest::newRow("append behind a partial call, padding it") << QStringLiteral("AppendCall") << a + a.left(300) << 3;
    QTest::newRow("append to a missing file") << QStringLiteral("AppendCall") << QByteArray() << 2;
    QTest::newRow("write back a changed record") << QStringLiteral("WriteBackRecord") << a + blank << 1;
    QTest::newRow("write back what is already there") << QStringLiteral("WriteBackUnchanged") << a + blank << 0;
}

void TestStoreFaultSeam::writesAreFlushedBeforeSuccess()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, before);
    QFETCH(int, writes);

    // Done ahead of arming, so that preparing the file comes before the counted part.
    QVERIFY(before.isEmpty() || writeDataFile(before));
    // Only counting: no call fails.
    armFault({});
    QByteArray report;
    if (operation == QLatin1String("WriteBackUnchanged")) {
        // Starts as the opposite of the expected value, so the check below passes only if the call
        // sets it.
        WriteBack written = WriteBack::Written;
        // The shown record "x" differs from the stored "a", yet the new content equals what is
        // stored. That must count as unchanged, not as a conflict, and needs no write.
        report = outcome(WriteBackRecord(1, callBytes("x"), makeCall("a"), written));
        QCOMPARE(written, WriteBack::Unchanged);
    } else {
        report = runOperation(operation);
    }
    QCOMPARE(report, QByteArray("ok"));
    // A flush per write, and none of the data written after the last one.
    QCOMPARE(flushesMade(), writes);
    QVERIFY(!writtenSinceLastFlush());
    QVERIFY(readDataFile() != before || writes == 0);
}

QTEST_GUILESS_MAIN(TestStoreFaultSeam)

#include "tst_store_fault_seam.moc"
