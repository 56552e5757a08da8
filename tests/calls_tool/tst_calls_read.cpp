// SPDX-License-Identifier: MIT
// Reading the log under every command: the runs of calls each piece hands on,
// the byte scans, decoding the code page, and no lock held while the output
// waits for its reader.
#include "code_page.h"
#include "data_file.h"
#include "files.h"
#include "format/bytes.h"
#include "format/fields.h"
#include "phone_data.h"
#include "read/log_reader.h"
#include "read/scan.h"
#include "tool_fixture.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PhoneData;
using namespace ToolFixture;
using TestSupport::runTool;
using TestSupport::toolPath;
using TestSupport::writeFileBytes;

namespace {

// `records` whole records, numbered calls but for a blank last one when
// lastBlank, then the first `partial` bytes of one more call.
QByteArray shapedLog(int records, int partial, bool lastBlank)
{
    QByteArray bytes;
    for (int i = 1; i <= records; ++i)
        bytes += lastBlank && i == records ? Blank : TestSupport::callRecord({"Co", QByteArray::number(i)});
    if (partial > 0)
        bytes += TestSupport::callRecord({"Partial"}).left(partial);
    return bytes;
}

} // namespace

class TestCallsRead : public QObject
{
    Q_OBJECT

private slots:
    void runsHandOnEveryCallOnce_data();
    void runsHandOnEveryCallOnce();
    void parallelReadSeesWhatTheSequentialSees_data() { runsHandOnEveryCallOnce_data(); }
    void parallelReadSeesWhatTheSequentialSees();
    void scansFindWhatTheByteLoopFinds();
    void decodesAsTheStore();
    void slowReaderHoldsNoLock();
};

void TestCallsRead::runsHandOnEveryCallOnce_data()
{
    QTest::addColumn<int>("records"); // whole records in the file, the last one included
    QTest::addColumn<int>("partial"); // bytes of a partial record after them
    QTest::addColumn<bool>("lastBlank");
    const int piece = static_cast<int>(DataFilePieceSize) / RecordLength;
    QTest::newRow("two pieces and a few calls") << 2 * piece + 6 << 0 << true;
    QTest::newRow("the blank record alone in the last piece") << piece + 1 << 0 << true;
    QTest::newRow("one piece without its blank record") << piece << 0 << false;
    QTest::newRow("a partial call after two pieces") << 2 * piece << 100 << false;
    QTest::newRow("a partial call just after a piece") << piece << 1 << false;
    QTest::newRow("one call") << 2 << 0 << true;
}

void TestCallsRead::runsHandOnEveryCallOnce()
{
    QFETCH(int, records);
    QFETCH(int, partial);
    QFETCH(bool, lastBlank);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = shapedLog(records, partial, lastBlank);
    QVERIFY(writeFileBytes(FileName, bytes));
    const int calls = records - (lastBlank ? 1 : 0) + (partial > 0 ? 1 : 0);
    QByteArray expected = bytes.left(qsizetype(calls) * RecordLength);
    if (partial > 0)
        expected = bytes + QByteArray(RecordLength - partial, ' ');

    QByteArray got;
    std::int64_t next = 1;
    int runs = 0;
    CallsTool::Shape shape;
    const CallsTool::ReadResult read = CallsTool::readCallRuns(
        FileName,
        [&](const char *data, std::size_t count, std::int64_t first) {
            ++runs;
            if (first != next || count == 0)
                return false;
            next += static_cast<std::int64_t>(count);
            got.append(data, static_cast<qsizetype>(count) * RecordLength);
            return true;
        },
        shape);
    QVERIFY(read.ok);
    QCOMPARE(shape.calls, std::int64_t(calls));
    QCOMPARE(next, std::int64_t(calls) + 1);
    QCOMPARE(got, expected);
    // A piece gives one or two runs, however many calls it holds.
    QVERIFY(runs <= 2 * int(bytes.size() / qsizetype(DataFilePieceSize) + 2));
}

void TestCallsRead::parallelReadSeesWhatTheSequentialSees()
{
    QFETCH(int, records);
    QFETCH(int, partial);
    QFETCH(bool, lastBlank);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = shapedLog(records, partial, lastBlank);
    QVERIFY(writeFileBytes(FileName, bytes));

    QByteArray inOrder;
    CallsTool::Shape sequential;
    const CallsTool::ReadResult first = CallsTool::readCallRuns(
        FileName,
        [&](const char *data, std::size_t count, std::int64_t) {
            inOrder.append(data, static_cast<qsizetype>(count) * RecordLength);
            return true;
        },
        sequential);
    QVERIFY(first.ok);

    // Every record, the last one too, into its own slot; a slot filled twice
    // or never stays unequal to the sequential read.
    std::int64_t started = -1;
    QByteArray byPosition;
    std::atomic<int> visits{0};
    CallsTool::Shape parallel;
    const CallsTool::ParallelReadResult second = CallsTool::readRecordsInParallel(
        FileName,
        [&](std::int64_t total) {
            started = total;
            byPosition = QByteArray(qsizetype(total) * RecordLength, '\0');
            return true;
        },
        [&](const char *data, std::size_t count, std::int64_t position) {
            for (std::size_t i = 0; i < count; ++i, ++position)
                std::memcpy(byPosition.data() + (position - 1) * RecordLength, data + i * RecordLength, RecordLength);
            visits += int(count);
            return true;
        },
        parallel, 4);
    QVERIFY(second.ok && !second.cut);
    QCOMPARE(started, sequential.records);
    QCOMPARE(visits.load(), int(sequential.records));
    QCOMPARE(parallel.length, sequential.length);
    QCOMPARE(parallel.records, sequential.records);
    QCOMPARE(parallel.partialBytes, sequential.partialBytes);
    QCOMPARE(parallel.lastRecordBlank, sequential.lastRecordBlank);
    QCOMPARE(parallel.calls, sequential.calls);
    QCOMPARE(byPosition.left(inOrder.size()), inOrder);

    // Another program cuts the file while it is read: that read says so,
    // rather than give what it got as the whole file.
    CallsTool::Shape cut;
    const CallsTool::ParallelReadResult third = CallsTool::readRecordsInParallel(
        FileName, [](std::int64_t) { return QFile::resize(FileName, RecordLength / 2); },
        [](const char *, std::size_t, std::int64_t) { return true; }, cut, 4);
    QVERIFY(!third.ok && third.cut);
    QCOMPARE(third.error, FileName + QStringLiteral(": another program cut it short while it was read"));
}

void TestCallsRead::scansFindWhatTheByteLoopFinds()
{
    using namespace CallsTool;
    // Every byte check reports is one its scan stops at.
    for (int b = 0; b < 256; ++b) {
        const bool reported =
            b == 0 || ((Bytes::Table.classes[b] & Bytes::Control) && b != '\t' && b != '\n' && b != '\r');
        if (reported)
            QVERIFY2(Scan::isUnusual(static_cast<unsigned char>(b)), qPrintable(QString::number(b)));
    }

    // Text of a few letters and spaces, so the probes find places often, and
    // bytes put in at the edges of the vectors' blocks and at random.
    std::mt19937 random(21);
    const QByteArray letters = "aAbB c";
    const QByteArray planted("\x00\t\n\r\x1f\x20\x7e\x7f\x80\x9f\xa0\xff", 12);
    Scan::Probes probes;
    probes.at = {Scan::Probe{0, 'a', 'A'}, Scan::Probe{3, 'b', 'B'}, Scan::Probe{1, ' ', ' '}};
    probes.reach = 5;
    const std::vector<Scan::Level> levels = Scan::levels();
    int unusualFound = 0;
    int candidatesFound = 0;
    for (const std::size_t size : {0, 1, 4, 5, 15, 16, 17, 31, 32, 33, 36, 63, 64, 65, 127, 128, 129, 200, 830}) {
        for (int round = 0; round < 6; ++round) {
            // Bytes past the end a scan is given, of both kinds, so a scan
            // that reads on finds what it must not.
            QByteArray bytes(static_cast<qsizetype>(size) + 40, ' ');
            for (char &c : bytes)
                c = letters[static_cast<qsizetype>(random() % std::uint32_t(letters.size()))];
            for (std::size_t at : {std::size_t(0), size - 1, std::size_t(random()) % (size + 1), size / 2, size,
                                   size + 1, size + 3}) {
                if (at < size + 40)
                    bytes[static_cast<qsizetype>(at)] = planted[static_cast<qsizetype>(random() % 12)];
            }
            for (std::size_t from = 0; from <= size; ++from) {
                const std::size_t unusual = Scan::nextUnusual(Scan::Level::Bytes, bytes.constData(), from, size);
                const std::size_t candidate =
                    Scan::nextCandidate(Scan::Level::Bytes, bytes.constData(), from, size, probes);
                unusualFound += unusual < size;
                candidatesFound += candidate < size;
                for (const Scan::Level level : levels) {
                    QCOMPARE(Scan::nextUnusual(level, bytes.constData(), from, size), unusual);
                    QCOMPARE(Scan::nextCandidate(level, bytes.constData(), from, size, probes), candidate);
                }
            }
        }
    }
    // Both scans found places, and passed over others to the end.
    QVERIFY(unusualFound > 1000);
    QVERIFY(candidatesFound > 1000);
}

void TestCallsRead::decodesAsTheStore()
{
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        QCOMPARE(CallsTool::toUtf8({&byte, 1}), CodePage::decode(&byte, 1).toUtf8());
    }
}

// A reader that stops reading (a pager) holds no lock on the log: a Submit
// of the program goes through while the tool waits to write, and the tool's
// output is the log as it read it.
void TestCallsRead::slowReaderHoldsNoLock()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    for (int i = 0; i < 30000; ++i)
        bytes += callA();
    QVERIFY(writeFileBytes(FileName, bytes + Blank));
    const QByteArray expected = runTool({"export"}).out;
    // More than a pipe and the tool's own buffer of 1 MiB hold, so the tool
    // has to wait for its reader.
    QVERIFY(expected.size() > qsizetype(2) * 1024 * 1024);

    QVERIFY(::mkfifo("out", 0600) == 0);
    const int reader = ::open("out", O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QProcess tool;
    tool.start(toolPath(), {"export", "-o", "out"});
    QVERIFY(tool.waitForStarted());
    int waiting = 0;
    QTRY_VERIFY_WITH_TIMEOUT(::ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= 65536, 10000);

    CallRecord submitted;
    SetField(submitted, Field::Company, QStringLiteral("While the pager waits"));
    AppendResult appended;
    const Status status = AppendCall(submitted, appended);
    QVERIFY2(status.ok, qPrintable(status.reason));

    QVERIFY(::fcntl(reader, F_SETFL, 0) == 0);
    QByteArray got;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(reader);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(got, expected);
    QCOMPARE(appended.callPosition, 30001);
}

QTEST_GUILESS_MAIN(TestCallsRead)
#include "tst_calls_read.moc"
