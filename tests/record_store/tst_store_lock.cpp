// SPDX-License-Identifier: MIT
// Two copies on one file: the lock, its wait, and races between real processes.
#include "store_fixture.h"

#include "data_file_detail.h"

using namespace StoreTest;

// Checks how operations behave when something else holds or changes the data file at the same
// moment. The first test holds a lock through a second descriptor in this process; the others fork
// or run children together, so that real processes compete. Children cannot use the Qt Test macros
// to any effect in the parent, so they hand back an exit code and text lines, which the parent
// then compares with the bytes in the file. Positions count records from 1, and a file in good
// order ends with one blank record.
class TestStoreLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fixture.initTestCase()); }
    void init() { QVERIFY(m_fixture.init()); }
    void cleanup() { m_fixture.cleanup(); }

    void anotherCopysLockIsWaitedForThenRefused_data();
    void anotherCopysLockIsWaitedForThenRefused();
    void appendWaitsForTheLockAndFollowsTheName_data();
    void appendWaitsForTheLockAndFollowsTheName();
    void twoCopiesAppendAtOnce();
    void writeBackRacesAnAppend();
    void deleteAllRacesAnAppend();

private:
    Fixture m_fixture;
};

void TestStoreLock::anotherCopysLockIsWaitedForThenRefused_data()
{
    // The type matches l_type in struct flock. QFETCH needs the exact column type, hence the
    // short(...) casts in the rows.
    QTest::addColumn<short>("held");
    QTest::addColumn<QString>("operation");
    for (const QString &operation : Operations) {
        QTest::addRow("writer holds it: %s", qPrintable(operation)) << short(F_WRLCK) << operation;
        QTest::addRow("reader holds it: %s", qPrintable(operation)) << short(F_RDLCK) << operation;
    }
}

void TestStoreLock::anotherCopysLockIsWaitedForThenRefused()
{
    QFETCH(short, held);
    QFETCH(QString, operation);
    const QByteArray stored = callBytes("a") + blankBytes();
    QVERIFY(writeDataFile(stored));

    // Another open of the file stands for the other copy: open-file-description
    // locks of two descriptors conflict even within one process.
    const int other = ::open(QFile::encodeName(FileName).constData(), O_RDWR);
    QVERIFY(other >= 0);
    // Zeroing matters twice: open-file-description locks require l_pid to be 0, and l_start and
    // l_len of 0 cover the whole file, however far it grows.
    struct flock lock = {};
    lock.l_type = held;
    lock.l_whence = SEEK_SET;
    QVERIFY(::fcntl(other, F_OFD_SETLK, &lock) == 0);

    // A reader beside a reader gets the file with no wait at all; every other
    // operation waits out its time and is refused, with the lock's errno.
    const bool shared = held == F_RDLCK && Readers.contains(operation);
    // With a wait of 0 any conflict would be refused at once, so "ok" proves that two readers do
    // not conflict. The 300 ms keep the refused rows short.
    detail::setLockWait(std::chrono::milliseconds(shared ? 0 : 300));
    const QByteArray report = runOperation(operation);
    // The wait outlives this row, so it is set again for whatever runs next.
    detail::setLockWait(std::chrono::milliseconds(5000));
    ::close(other);

    if (shared) {
        QCOMPARE(report, QByteArray("ok"));
    } else {
        // The message follows the kind of lock the other side holds, not the operation that was
        // refused.
        QCOMPARE(report, held == F_RDLCK
                             ? QByteArray("failed: another copy of Dialvane is reading PrevCallers.dat")
                             : QByteArray("failed: another copy of Dialvane is writing to PrevCallers.dat"));
        int error = 0;
        if (operation == QLatin1String("ReadInPieces")) {
            // runOperation() gives only text, so the errno is checked by a direct call. The first
            // descriptor is closed by now and its lock gone, so the same lock is taken afresh
            // through a new one.
            const int again = ::open(QFile::encodeName(FileName).constData(), O_RDWR);
            QVERIFY(again >= 0 && ::fcntl(again, F_OFD_SETLK, &lock) == 0);
            detail::setLockWait(std::chrono::milliseconds(0));
            std::int64_t length = 0;
            error = ReadDataFileInPieces([](const char *, std::size_t, std::int64_t) { return true; }, length).error;
            detail::setLockWait(std::chrono::milliseconds(5000));
            ::close(again);
            QCOMPARE(error, held == F_WRLCK ? EAGAIN : 0);
        }
    }
    // Neither a refused operation nor a permitted read may alter a byte.
    QCOMPARE(readDataFile(), stored);
}

void TestStoreLock::appendWaitsForTheLockAndFollowsTheName_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("after");
    const QByteArray a = callBytes("a");
    const QByteArray b = callBytes("b");
    // The other copy's call b takes the place of the blank record 2, so the new call must go to
    // record 3 and not to the end seen before the wait.
    QTest::newRow("the other copy appends, then lets go")
        << QStringLiteral("append") << a + b + callBytes("new") + blankBytes();
    // The file the append was waiting on has lost its name. Writing there would lose the call, so
    // it must start a new file at record 1.
    QTest::newRow("the other copy deletes all") << QStringLiteral("delete") << callBytes("new") + blankBytes();
    // The name now leads to a file with b in record 1, so the new call belongs in record 2 of that
    // file, and a is gone with the old one.
    QTest::newRow("the other copy puts a new file in its place")
        << QStringLiteral("replace") << b + callBytes("new") + blankBytes();
}

void TestStoreLock::appendWaitsForTheLockAndFollowsTheName()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, after);
    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));

    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t pid = ::fork();
    // The child leaves through _exit() on every path, so it never returns into the test runner it
    // was forked with. An exit code of 1 tells the parent that a step failed.
    if (pid == 0) {
        // The other copy: takes the lock, lets the parent start its append,
        // and changes the file while that waits.
        ::close(ready[0]);
        const QByteArray name = QFile::encodeName(FileName);
        // Opened after the fork on purpose: such a lock belongs to the open file description, and
        // a descriptor inherited from the parent would share it with the parent.
        const int fd = ::open(name.constData(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::usleep(300000);
        if (meanwhile == QLatin1String("append")) {
            const QByteArray bytes = callBytes("b") + blankBytes();
            // Offset RL is the start of record 2, the blank one, so the file becomes a, b, blank.
            if (::pwrite(fd, bytes.constData(), bytes.size(), RL) != bytes.size())
                ::_exit(1);
        } else if (meanwhile == QLatin1String("delete")) {
            ::unlink(name.constData());
        } else {
            const QByteArray bytes = callBytes("b") + blankBytes();
            const int fresh = ::open("fresh.dat", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fresh < 0 || ::write(fresh, bytes.constData(), bytes.size()) != bytes.size()
                || ::rename("fresh.dat", name.constData()) != 0)
                ::_exit(1);
        }
        ::_exit(0); // the lock goes with the process
    }
    QVERIFY(pid > 0);
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child holds the lock. As the parent has closed its own writing end, a child
    // that dies early gives end of file and a result of 0, so the test fails instead of hanging.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);

    // The append lands behind what the other copy did while holding the
    // lock, so it must have waited for it.
    const QByteArray report = appendReport(makeCall("new"));
    int status = 0;
    // Collects the child and confirms that its change went through, without which the comparison
    // of the file would mean nothing.
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY2(report.startsWith("stored at "), report.constData());
    QCOMPARE(readDataFile(), after);
}

void TestStoreLock::twoCopiesAppendAtOnce()
{
    constexpr int Each = 2000;
    QElapsedTimer clock;
    clock.start();
    const QList<ChildOutcome> outcomes = runTogether({appender('A', Each), appender('B', Each)});
    const qint64 took = clock.elapsed();
    QCOMPARE(outcomes.size(), 2);

    const QByteArray file = readDataFile();
    // A size that is no multiple of RL would mean a torn or misplaced write.
    QCOMPARE(file.size() % RL, 0);
    const int records = static_cast<int>(file.size() / RL);
    QCOMPARE(file.right(RL), blankBytes());
    QHash<QString, int> positionOf;
    // Stops one short of the end, since the last record is the blank one checked above.
    for (int i = 0; i + 1 < records; ++i) {
        const QByteArray record = file.mid(i * RL, RL);
        QVERIFY2(record != blankBytes(), qPrintable(QStringLiteral("blank record %1 in the middle").arg(i + 1)));
        const QString tag = tagOf(record);
        QVERIFY2(!positionOf.contains(tag), qPrintable(tag + QStringLiteral(" stored twice")));
        positionOf.insert(tag, i + 1);
        // Encodes the call anew from its tag, for example "A-17" gives copy 'A' and number 17, so
        // a record with parts of two calls mixed together is caught.
        QCOMPARE(record, encodeRecord(taggedCall(tag.at(0).toLatin1(), tag.mid(2).toInt())));
    }
    int appended = 0;
    for (int copy = 0; copy < 2; ++copy) {
        QCOMPARE(outcomes[copy].exitCode, 0);
        const QList<QByteArray> lines = outcomes[copy].report.trimmed().split('\n');
        QCOMPARE(lines.size(), Each);
        int previous = 0;
        for (int i = 0; i < Each; ++i) {
            const QString tag = QStringLiteral("%1-%2").arg(QLatin1Char(copy ? 'B' : 'A')).arg(i);
            bool reported = false;
            const int position = lines[i].toInt(&reported);
            QVERIFY2(reported, lines[i].constData());
            ++appended;
            // Stored where the append said, and after the copy's call before it.
            QCOMPARE(positionOf.value(tag), position);
            QVERIFY(position > previous);
            previous = position;
        }
    }
    // Together with the blank record this leaves no room for strays: 4000 tags and 4001 records.
    QCOMPARE(positionOf.size(), 2 * Each);
    QCOMPARE(records, 2 * Each + 1);
    qInfo("two copies: %d calls appended, %d stored, %d records, in %.2f s", appended, int(positionOf.size()),
          records, static_cast<double>(took) / 1000.0);
}

void TestStoreLock::writeBackRacesAnAppend()
{
    constexpr int Calls = 1000;
    constexpr int WriteBacks = 300;
    QVERIFY(writeDataFile(callBytes("first") + blankBytes()));

    // The browser of the second copy writes record 1 back again and again,
    // each time with what it wrote last as what it showed.
    const auto browser = [] {
        QByteArray shown = callBytes("first");
        QByteArray report;
        for (int i = 0; i < WriteBacks; ++i) {
            // Alternating content makes each write-back a real change, so Written is the one right
            // answer every time.
            const CallRecord next = makeCall(i % 2 ? QStringLiteral("odd") : QStringLiteral("even"));
            // Preset to the wrong answer, so that a call that does not set it is reported.
            WriteBack written = WriteBack::Unchanged;
            const Status status = WriteBackRecord(1, shown, next, written);
            if (!status)
                report += "failed: " + status.reason.toUtf8() + '\n';
            else if (written != WriteBack::Written)
                report += "not written\n";
            // The next round must show what is now in record 1, otherwise it would pass stale
            // content as the record it had seen.
            shown = encodeRecord(next);
        }
        return report;
    };
    QElapsedTimer clock;
    clock.start();
    const QList<ChildOutcome> outcomes = runTogether({appender('A', Calls), browser});
    const qint64 took = clock.elapsed();
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes[0].exitCode, 0);
    QCOMPARE(outcomes[1].exitCode, 0);
    // The browser adds a line only when something went wrong, so an empty report means all 300
    // write-backs succeeded.
    QCOMPARE(outcomes[1].report, QByteArray());

    // The last round has index WriteBacks - 1, here 299, which is odd, so "odd" must remain. The
    // condition looks reversed because it tests the count and not the index.
    QByteArray expected = callBytes(WriteBacks % 2 ? "even" : "odd");
    const QList<QByteArray> lines = outcomes[0].report.trimmed().split('\n');
    QCOMPARE(lines.size(), Calls);
    for (int i = 0; i < Calls; ++i) {
        // Record 1 is taken by the first call, so append 0 lands in record 2 and append i in
        // record i + 2, undisturbed by the write-backs.
        QCOMPARE(lines[i], QByteArray::number(i + 2));
        expected += encodeRecord(taggedCall('A', i));
    }
    expected += blankBytes();
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), expected.size());
    QCOMPARE(file, expected);
    qInfo("write-back race: %d calls appended and stored, %d write-backs, in %.2f s", Calls, WriteBacks,
          static_cast<double>(took) / 1000.0);
}

void TestStoreLock::deleteAllRacesAnAppend()
{
    constexpr int Calls = 1000;
    const auto deleter = [] {
        QByteArray report;
        for (int i = 0; i < 25; ++i) {
            ::usleep(10000);
            // One line per successful deletion, which the summary at the end counts by its line
            // breaks.
            report += DeleteDataFile() ? "deleted\n" : "";
        }
        return report;
    };
    QElapsedTimer clock;
    clock.start();
    const QList<ChildOutcome> outcomes = runTogether({appender('A', Calls), deleter});
    const qint64 took = clock.elapsed();
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes[0].exitCode, 0);
    QCOMPARE(outcomes[1].exitCode, 0);

    // Every append went through; the file holds the calls since the last
    // deletion, each where its append said.
    const QList<QByteArray> lines = outcomes[0].report.trimmed().split('\n');
    QCOMPARE(lines.size(), Calls);
    int first = 0;
    for (int i = 0; i < Calls; ++i) {
        bool reported = false;
        const int position = lines[i].toInt(&reported);
        QVERIFY2(reported, lines[i].constData());
        // Position 1 marks a fresh file, and otherwise positions rise by one. Reported positions
        // 1, 2, 3, 1, 2 would leave first at 3, the first call that survived.
        if (position == 1)
            first = i;
        else
            QCOMPARE(position, lines[i - 1].toInt() + 1);
    }
    // One more call shows whether a deletion came after the last append.
    AppendResult placed;
    QVERIFY(AppendCall(taggedCall('Z', 0), placed));
    QByteArray expected;
    // A position above 1 means calls from first onwards are still there: with first at 940, 60
    // calls remain and this one goes to record 61. At position 1 a deletion came last, and the
    // file holds this call and the blank record alone.
    if (placed.callPosition > 1) {
        for (int i = first; i < Calls; ++i)
            expected += encodeRecord(taggedCall('A', i));
        QCOMPARE(placed.callPosition, Calls - first + 1);
    }
    expected += encodeRecord(taggedCall('Z', 0)) + blankBytes();
    const QByteArray file = readDataFile();
    // Comparing sizes first makes lost or surplus records show up as a plain number before the
    // contents are compared.
    QCOMPARE(file.size(), expected.size());
    QCOMPARE(file, expected);
    qInfo("delete-all race: %d calls appended, %d deletions, %d calls in the file, in %.2f s", Calls,
          int(outcomes[1].report.count('\n')), placed.callPosition - 1, static_cast<double>(took) / 1000.0);
}

QTEST_GUILESS_MAIN(TestStoreLock)

#include "tst_store_lock.moc"
