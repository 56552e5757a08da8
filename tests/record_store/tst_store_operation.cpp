// SPDX-License-Identifier: MIT
// One operation on the file: what it opens, and how a failed write is undone.
#include "store_fixture.h"

using namespace StoreTest;

// Puts the store's read, append, write-back and delete operations up against a data file that is
// write-protected, missing from a read-only folder, cut off by a size limit, not a regular file,
// or a link. A case lays down the file or the obstacle, then runs the operation in a child process
// under a chosen user and size limit, which hands back a text report and an exit code. The parent
// then compares what is on disk with the exact bytes or file state it expects. Where the obstacle
// can be lifted, a second append shows that the failure left nothing in the way.
class TestStoreOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fixture.initTestCase()); }
    // Qt Test calls init before and cleanup after each data row, not once per function. The rows
    // reuse one file name, and mkfifo, mkdir and bind fail on a name that exists, so they depend
    // on starting without a data file.
    void init() { QVERIFY(m_fixture.init()); }
    void cleanup() { m_fixture.cleanup(); }

    void writeProtectedFile();
    void readOnlyWorkingDirectory();
    void fullDiskUndoesTheAppend_data();
    void fullDiskUndoesTheAppend();
    void writeCutShortLeavesTheFileAsItWas_data();
    void writeCutShortLeavesTheFileAsItWas();
    void notRegularFilesAreRefusedWithoutBlocking_data();
    void notRegularFilesAreRefusedWithoutBlocking();
    void linksAreFollowedOnlyWhenTheUserOwnsThem_data();
    void linksAreFollowedOnlyWhenTheUserOwnsThem();

private:
    Fixture m_fixture;
};

void TestStoreOperation::writeProtectedFile()
{
    const QByteArray stored = callBytes("a") + callBytes("b") + blankBytes();
    QVERIFY(writeDataFile(stored));
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0444) == 0);

    ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [] {
        CallRecord shown;
        QByteArray report = GetRecord(2, shown) && shown == makeCall("b") ? "read; " : "not read; ";
        // A write-back that changes nothing needs no write; one that changes a
        // byte writes nothing and says the file may only be read, unless
        // another program changed the record meanwhile.
        WriteBack written = WriteBack::Written;
        report += WriteBackRecord(1, callBytes("a"), makeCall("x"), written) && written == WriteBack::NotWritable
                      ? "protected; "
                      : "not protected; ";
        report += WriteBackRecord(2, callBytes("b"), makeCall("b"), written) && written == WriteBack::Unchanged
                      ? "unchanged; "
                      : "not unchanged; ";
        report += WriteBackRecord(2, callBytes("c"), makeCall("x"), written) && written == WriteBack::Conflict
                      ? "conflict; "
                      : "no conflict; ";
        report += DeleteDataFile() ? "deleted; " : "kept; ";
        return report + appendReport(makeCall("new"));
    });
    if (outcome.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(outcome.exitCode, 0);
    const QByteArray expected = "read; protected; unchanged; conflict; kept; failed: ";
    QVERIFY2(outcome.report.startsWith(expected) && outcome.report.size() > expected.size(),
             outcome.report.constData());
    QVERIFY2(!outcome.report.contains("put back"), outcome.report.constData());
    QCOMPARE(readDataFile(), stored);

    // Lifting the protection is all it takes for the next append to work.
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0666) == 0);
    outcome = runInChild(As::Nobody, RLIM_INFINITY, [] { return appendReport(makeCall("new")); });
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.report, QByteArray("stored at 3"));
    QCOMPARE(readDataFile(), callBytes("a") + callBytes("b") + callBytes("new") + blankBytes());
}

void TestStoreOperation::readOnlyWorkingDirectory()
{
    // Creating a name needs write permission on the folder, so with mode 0555 both EnsureDataFile
    // and the append, which would have to create the file, must fail.
    QVERIFY(::chmod(".", 0555) == 0);

    ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [] {
        QByteArray report = EnsureDataFile() ? "created; " : "not created; ";
        return report + appendReport(makeCall("new"));
    });
    if (outcome.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(outcome.exitCode, 0);
    // "not created; " has 13 characters and "failed: " has 8, so a report longer than 21 carries a
    // reason.
    QVERIFY2(outcome.report.startsWith("not created; failed: ") && outcome.report.size() > 21,
             outcome.report.constData());
    QVERIFY(!QFile::exists(FileName));

    QVERIFY(::chmod(".", 0777) == 0);
    outcome = runInChild(As::Nobody, RLIM_INFINITY, [] { return appendReport(makeCall("new")); });
    QCOMPARE(outcome.exitCode, 0);
    // This child does not call EnsureDataFile: the append creates the missing file on its own and
    // puts the call in as record 1.
    QCOMPARE(outcome.report, QByteArray("stored at 1"));
    QCOMPARE(readDataFile(), callBytes("new") + blankBytes());
}

// limit is the file offset in bytes that the child's writes cannot pass. A record has RL = 830
// bytes, as the cuts of half a record (415) and all but one byte (829) further down show.
void TestStoreOperation::fullDiskUndoesTheAppend_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("afterRetry");

    const QByteArray a = callBytes("a");
    const QByteArray b = callBytes("b");
    const QByteArray n = callBytes("new");
    const QByteArray blank = blankBytes();

    QTest::newRow("empty file, the call cannot be written") << QByteArray() << qint64(0) << n + blank;
    // The call overwrites the blank at 830 to 1660 and fits exactly. The new blank would start at
    // 1660, right at the limit, so the undo must bring the old blank back.
    QTest::newRow("the call goes in, its blank record does not") << a + blank << qint64(2 * RL) << a + n + blank;
    // The file is 2490 bytes long and the limit is 1760. The call starts at 1660, so 100 of its
    // bytes land on the old blank and have to be turned back into blanks.
    QTest::newRow("the call is written only part way over the blank record")
        << a + b + blank << qint64(2 * RL + 100) << a + b + n + blank;
    QTest::newRow("no trailing blank, the call cannot be written") << a + b << qint64(2 * RL) << a + b + n + blank;
    // The call fills 830 to 1660 and 400 bytes of the blank follow up to 2060. The undo must
    // shorten the file to its first 830 bytes.
    QTest::newRow("no trailing blank, the blank record half written") << a << qint64(2 * RL + 400) << a + n + blank;
    // The limit of 1130 is the present file size, so no byte can be added. On the retry the 300
    // spaces count as the start of a blank record, and the call is stored over them.
    QTest::newRow("partial record that cannot be padded")
        << a + QByteArray(300, ' ') << qint64(RL + 300) << a + n + blank;
    // The file ends at 1330, inside a record. Padding it with 330 spaces to 1660 succeeds, then
    // the call fails, so the undo must take the padding away too. The retry keeps the partial call
    // as a padded record of its own.
    QTest::newRow("padded, then the call behind a partial call fails")
        << a + b.left(500) << qint64(2 * RL) << a + b.left(500) + QByteArray(RL - 500, ' ') + n + blank;
}

void TestStoreOperation::fullDiskUndoesTheAppend()
{
    QFETCH(QByteArray, before);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, afterRetry);

    QVERIFY(writeDataFile(before));
    // The child keeps the parent's user, so the limit alone makes the append fail. The limit
    // applies to the child process, which leaves the parent free to read the file and to append
    // again below.
    const ChildOutcome outcome =
        runInChild(As::Self, static_cast<rlim_t>(limit), [] { return appendReport(makeCall("new")); });
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.report.startsWith("failed: ") && outcome.report.size() > 8, outcome.report.constData());
    QVERIFY2(!outcome.report.contains("put back"), outcome.report.constData());
    // The comparison covers length as well as content, so leftover padding or a shortened blank
    // record fails it.
    QCOMPARE(readDataFile(), before);

    // With room again the same append goes through.
    AppendResult placed;
    const Status status = AppendCall(makeCall("new"), placed);
    QVERIFY2(status, qPrintable(status.reason));
    QCOMPARE(readDataFile(), afterRetry);
}

void TestStoreOperation::writeCutShortLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<qint64>("limit");

    // A full disk that lets 0, 1, half a record or all but one byte through.
    for (qint64 cut : {0, 1, 415, 829}) {
        const QByteArray at = " cut " + QByteArray::number(cut) + " bytes in";
        // Record 2 starts at 830 and the blank behind it at 1660. Adding the cut to the start of
        // the record being written lets exactly that many bytes through: with cut 415 the call
        // stops at 1245.
        QTest::newRow("append, the call" + at) << QStringLiteral("append") << qint64(RL + cut);
        QTest::newRow("append, the blank record" + at) << QStringLiteral("append") << qint64(2 * RL + cut);
        QTest::newRow("rewrite of a stored call" + at) << QStringLiteral("rewrite") << qint64(RL + cut);
    }
}

void TestStoreOperation::writeCutShortLeavesTheFileAsItWas()
{
    QFETCH(QString, write);
    QFETCH(qint64, limit);

    // An append writes over the blank that is record 2, while a rewrite needs a stored call there.
    // Both therefore start writing at offset 830.
    const QByteArray before = write == QLatin1String("append") ? callBytes("a") + blankBytes()
                                                               : callBytes("a") + callBytes("b") + blankBytes();
    QVERIFY(writeDataFile(before));
    const bool append = write == QLatin1String("append");
    const ChildOutcome outcome = runInChild(As::Self, static_cast<rlim_t>(limit), [append] {
        if (append)
            return appendReport(makeCall("new"));
        WriteBack written = WriteBack::Unchanged;
        const Status status = WriteBackRecord(2, callBytes("b"), makeCall("new"), written);
        return status ? QByteArray("rewritten") : "failed: " + status.reason.toUtf8();
    });
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.report.startsWith("failed: "), outcome.report.constData());
    QVERIFY2(!outcome.report.contains("put back"), outcome.report.constData());
    QCOMPARE(readDataFile(), before);

    // With room again the next append goes behind the last intact call.
    AppendResult placed;
    QVERIFY(AppendCall(makeCall("next"), placed));
    // Cutting the last record off before removes the blank in both layouts, so the next call is
    // expected as record 2 after a failed append and as record 3 after a failed rewrite.
    QCOMPARE(readDataFile(), before.left(before.size() - RL) + callBytes("next") + blankBytes());
}

void TestStoreOperation::notRegularFilesAreRefusedWithoutBlocking_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a named pipe of mode 0444") << QStringLiteral("pipe 0444");
    QTest::newRow("a named pipe of mode 0666") << QStringLiteral("pipe 0666");
    QTest::newRow("a socket") << QStringLiteral("socket");
    QTest::newRow("a device") << QStringLiteral("device");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestStoreOperation::notRegularFilesAreRefusedWithoutBlocking()
{
    QFETCH(QString, kind);
    const QByteArray name = QFile::encodeName(FileName);
    QVERIFY(::chmod(".", 0777) == 0);
    if (kind.startsWith(QLatin1String("pipe"))) {
        QVERIFY(::mkfifo(name.constData(), 0666) == 0);
        // The umask can clear bits from the mode given to mkfifo, so chmod sets the exact one.
        // With 0444 the child may read the pipe but not write it, with 0666 it may do both.
        QVERIFY(::chmod(name.constData(), kind.endsWith(QLatin1String("0444")) ? 0444 : 0666) == 0);
    } else if (kind == QLatin1String("device")) {
        QVERIFY2(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0, std::strerror(errno));
    } else if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, name.constData());
        // bind is what creates the socket file, under a relative name in the working folder. The
        // file stays after the descriptor is closed, so the child finds a socket that nobody
        // listens on.
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
    } else {
        QVERIFY(::mkdir(name.constData(), 0777) == 0);
    }
    const FileState before = stateOf(FileName);

    // An open or read that blocks ends the child at the alarm, which fails the case.
    const ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [] {
        ::alarm(10);
        return runOperations(Operations);
    });
    if (outcome.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QVERIFY2(outcome.exitCode == 0, "a store operation blocked on the file");
    // trimmed drops the final newline, which would otherwise add an empty element to the list and
    // break the count of one line per operation.
    const QList<QByteArray> lines = outcome.report.trimmed().split('\n');
    QCOMPARE(lines.size(), Operations.size());
    for (const QByteArray &line : lines)
        QVERIFY2(line.contains("failed: PrevCallers.dat is not a regular file"), line.constData());
    // Refusing is not enough: the pipe, socket, device or folder must still be there in the same
    // state, neither replaced nor removed.
    QVERIFY(stateOf(FileName) == before);
}

void TestStoreOperation::linksAreFollowedOnlyWhenTheUserOwnsThem_data()
{
    QTest::addColumn<QString>("owner");
    QTest::newRow("a link another user placed in the shared folder") << QStringLiteral("other");
    QTest::newRow("the user's own link") << QStringLiteral("user");
    // Despite the name of the test, a link of root is followed as well. Only the link of a third
    // user is refused.
    QTest::newRow("a link of root") << QStringLiteral("root");
}

void TestStoreOperation::linksAreFollowedOnlyWhenTheUserOwnsThem()
{
    QFETCH(QString, owner);
    // A shared desk folder: anyone may add names, only the owner remove them.
    QVERIFY(::chmod(".", 01777) == 0);
    const QByteArray profile = "export PATH\n";
    QVERIFY(QFile(QStringLiteral("profile")).open(QIODevice::WriteOnly));
    {
        QFile file(QStringLiteral("profile"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(profile) == profile.size());
    }
    // The target belongs to the user who runs the operations, so its mode and owner would allow
    // the write. A refusal can only be due to the owner of the link.
    QVERIFY(::chown("profile", TestSupport::NobodyId, TestSupport::NobodyId) == 0);

    // A symbolic link belongs to the user who creates it. That is why the same lambda runs either
    // in this process, for root, or in a child under another user.
    const auto link = [] { return QByteArray(::symlink("profile", "PrevCallers.dat") == 0 ? "linked" : "no link"); };
    if (owner == QLatin1String("root")) {
        QCOMPARE(link(), QByteArray("linked"));
    } else {
        const ChildOutcome made =
            runInChild(owner == QLatin1String("user") ? As::Nobody : As::Other, RLIM_INFINITY, link);
        if (made.exitCode == CannotDropPrivileges)
            QSKIP("cannot run a child as another user here");
        QCOMPARE(made.report, QByteArray("linked"));
    }

    // A foreign link must stop each operation in the list. For an accepted link one append is
    // enough, and its effect on the target can be given byte for byte.
    const QStringList names = owner == QLatin1String("other") ? Operations : QStringList{"AppendCall"};
    const ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [names] { return runOperations(names); });
    QCOMPARE(outcome.exitCode, 0);
    // The name must still be a link, so the store has neither removed it nor put a regular file in
    // its place.
    QCOMPARE(stateOf(FileName).type, mode_t(S_IFLNK));
    QFile target(QStringLiteral("profile"));
    QVERIFY(target.open(QIODevice::ReadOnly));
    if (owner == QLatin1String("other")) {
        const QList<QByteArray> lines = outcome.report.trimmed().split('\n');
        QCOMPARE(lines.size(), Operations.size());
        for (const QByteArray &line : lines)
            QVERIFY2(line.contains("failed: PrevCallers.dat is a symbolic link that belongs to another user"),
                     line.constData());
        QCOMPARE(target.readAll(), profile);
    } else {
        QCOMPARE(outcome.report, QByteArray("AppendCall: ok\n"));
        // The 12 bytes of the profile count as a partial record. The append pads them with 818
        // spaces to 830, then adds the call as record 2 and a blank as record 3.
        QCOMPARE(target.readAll(), profile + QByteArray(RL - profile.size(), ' ') + callBytes("new") + blankBytes());
    }
}

QTEST_GUILESS_MAIN(TestStoreOperation)

#include "tst_store_operation.moc"
