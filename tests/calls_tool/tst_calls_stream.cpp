// SPDX-License-Identifier: MIT
// Output to a pipe goes out as the log is read, with no lock on the log held
// while the tool waits for its reader, and needs no room in the temporary
// folder.
#include "data_file.h"
#include "file_size_limit.h"
#include "files.h"
#include "phone_data.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace PhoneData;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::toolPath;
using TestSupport::writeFileBytes;

namespace {

const QString FileName = QStringLiteral("PrevCallers.dat");
const QByteArray Blank(830, ' ');
// The exit status of a child that could not mount its tmpfs: none of the tool's.
constexpr int NoMount = 99;

// A log of `calls` calls that spans several of the reader's 1 MiB pieces, and
// whose output is far more than a pipe holds.
QByteArray bigLog(int calls)
{
    QByteArray bytes;
    for (int i = 1; i <= calls; ++i) {
        bytes += TestSupport::callRecord({"Acme Ltd", "Caller " + QByteArray::number(i), "10:15:00", "22.12.2026",
                                          "Printer jams\r\nevery morning", "Cleaned rollers", "Closed", "Marwenna"});
    }
    return bytes + Blank;
}

// The tool with its standard output into a pipe that nobody reads until the
// test drains it, as a stopped pager leaves it; standard error into a file.
class PipedTool
{
public:
    PipedTool() = default;
    PipedTool(const PipedTool &) = delete;
    PipedTool &operator=(const PipedTool &) = delete;
    ~PipedTool()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader >= 0)
            ::close(m_reader);
    }

    bool start(const QStringList &args)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        m_reader = ends[0];
        m_capacity = ::fcntl(m_reader, F_GETPIPE_SZ);
        const QByteArray program = QFile::encodeName(toolPath());
        QList<QByteArray> words{program};
        for (const QString &arg : args)
            words.append(arg.toUtf8());
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0)
            m_pid = -1;
        return spawned == 0;
    }

    // The pipe is full: the tool waits to write.
    bool pipeFull() const
    {
        int waiting = 0;
        return m_capacity > 0 && ::ioctl(m_reader, FIONREAD, &waiting) == 0 && waiting >= m_capacity;
    }

    // Everything the tool writes, to its end; then its exit status, -1 when
    // a signal ended it.
    QByteArray drain()
    {
        QByteArray got;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(m_reader, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }
    int finish()
    {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_reader = -1;
    int m_capacity = 0;
};

// TMPDIR for the tests' own runs of the tool, and back as it was.
class TemporaryFolderVariable
{
public:
    explicit TemporaryFolderVariable(const QByteArray &folder) : m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        m_old = qgetenv("TMPDIR");
        qputenv("TMPDIR", folder);
    }
    ~TemporaryFolderVariable()
    {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryFolderVariable(const TemporaryFolderVariable &) = delete;
    TemporaryFolderVariable &operator=(const TemporaryFolderVariable &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

QByteArray standardError()
{
    return TestSupport::fileBytes(QStringLiteral("stderr.txt"));
}

} // namespace

class TestCallsStream : public QObject
{
    Q_OBJECT

private slots:
    void stoppedReaderHoldsNoLock_data();
    void stoppedReaderHoldsNoLock();
    void logChangedBetweenPieces_data();
    void logChangedBetweenPieces();
    void noRoomInTheTemporaryFolder_data();
    void noRoomInTheTemporaryFolder();
};

void TestCallsStream::stoppedReaderHoldsNoLock_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("export csv") << QStringList{"export"};
    QTest::newRow("export json") << QStringList{"export", "--format", "json"};
    QTest::newRow("list table") << QStringList{"list"};
    QTest::newRow("list tsv") << QStringList{"list", "--format", "tsv"};
    QTest::newRow("search table") << QStringList{"search", "Caller"};
}

// While the tool waits for a reader that stopped, a Submit of the program
// goes through within its wait for the lock, and the output is the log as
// the tool began to read it, without the call added meanwhile.
void TestCallsStream::stoppedReaderHoldsNoLock()
{
    QFETCH(QStringList, args);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, bigLog(5000)));
    const Run before = runTool(args);
    QCOMPARE(before.exitCode, 0);

    PipedTool tool;
    QVERIFY(tool.start(args));
    QTRY_VERIFY_WITH_TIMEOUT(tool.pipeFull(), 30000);
    CallRecord submitted;
    SetField(submitted, Field::Company, QStringLiteral("While the pager waits"));
    AppendResult appended;
    const Status status = AppendCall(submitted, appended);
    QVERIFY2(status.ok, qPrintable(status.reason));
    QCOMPARE(appended.callPosition, 5001);

    QCOMPARE(tool.drain(), before.out);
    QCOMPARE(tool.finish(), 0);
    QCOMPARE(standardError(), QByteArray());
}

void TestCallsStream::logChangedBetweenPieces_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QByteArray>("error");
    const QByteArray said("dialvane-calls: PrevCallers.dat: another program ");
    const QByteArray replaced = said + "replaced or removed it while it was read\n";
    QTest::newRow("replaced") << 0 << replaced;
    QTest::newRow("removed") << 1 << replaced;
    QTest::newRow("cut short") << 2 << said + "cut it short while it was read\n";
}

// A log another program replaces, removes or shortens while the tool waits
// between two pieces is not read on as if it were the same: the tool says
// so and fails, after the calls it had already written.
void TestCallsStream::logChangedBetweenPieces()
{
    QFETCH(int, change);
    QFETCH(QByteArray, error);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray log = bigLog(5000);
    QVERIFY(writeFileBytes(FileName, log));
    const Run before = runTool({"export"});
    QCOMPARE(before.exitCode, 0);

    PipedTool tool;
    QVERIFY(tool.start({"export"}));
    QTRY_VERIFY_WITH_TIMEOUT(tool.pipeFull(), 30000);
    if (change == 0) {
        QVERIFY(writeFileBytes(QStringLiteral("new.dat"), log));
        QVERIFY(::rename("new.dat", "PrevCallers.dat") == 0);
    } else if (change == 1) {
        QVERIFY(::unlink("PrevCallers.dat") == 0);
    } else {
        QVERIFY(::truncate("PrevCallers.dat", off_t{1000} * 830) == 0);
    }

    const QByteArray got = tool.drain();
    QCOMPARE(tool.finish(), 2);
    QCOMPARE(standardError(), error);
    QVERIFY(got.size() < before.out.size());
    QVERIFY(before.out.startsWith(got));
}

void TestCallsStream::noRoomInTheTemporaryFolder_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<QStringList>("args");
    for (const bool tmpfs : {false, true}) {
        const char *room = tmpfs ? "64 KiB tmpfs" : "4 KiB file-size limit";
        QTest::addRow("%s, export", room) << tmpfs << QStringList{"export"};
        QTest::addRow("%s, list", room) << tmpfs << QStringList{"list"};
    }
}

// Output far larger than the temporary folder can take goes through a pipe
// whole: an export keeps nothing there, and a table whose rows find no room
// there reads the log again for them.
void TestCallsStream::noRoomInTheTemporaryFolder()
{
    QFETCH(bool, tmpfs);
    QFETCH(QStringList, args);
    if (tmpfs && ::geteuid() != 0)
        QSKIP("only root mounts a tmpfs of its own");
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, bigLog(5000)));
    const Run expected = runTool(args);
    QCOMPARE(expected.exitCode, 0);
    QVERIFY(expected.out.size() > qsizetype(128) * 1024);

    QVERIFY(QDir().mkdir(QStringLiteral("tmp")));
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("tmp")));
    const TemporaryFolderVariable variable(folder);
    // The tmpfs in a mount namespace of the tool's own, gone when it ends.
    const auto small = [folder] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID, "size=64k,mode=0777") != 0)
            ::_exit(NoMount);
    };
    const auto limited = [] { TestSupport::cutFileSizeAt(4096); };
    const Run run = tmpfs ? runTool(args, small) : runTool(args, limited);
    if (tmpfs && run.exitCode == NoMount && run.out.isEmpty() && run.err.isEmpty())
        QSKIP("no tmpfs can be mounted here (a container without the right)");
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected.out);
}

QTEST_GUILESS_MAIN(TestCallsStream)
#include "tst_calls_stream.moc"
