// SPDX-License-Identifier: MIT
// Output to a pipe goes out as the log is read, with no lock on the log held
// while the tool waits for its reader, and needs no room in the temporary
// folder. A table keeps its rows in memory up to a bound and reads the rest
// of the log again: the same table either way, of the log as it was.
#include "commands/list.h"
#include "data_file.h"
#include "file_size_limit.h"
#include "files.h"
#include "format/bytes.h"
#include "format/table.h"
#include "phone_data.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <random>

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
QByteArray bigLog(int calls, const QByteArray &company = "Acme Ltd")
{
    QByteArray bytes;
    for (int i = 1; i <= calls; ++i) {
        bytes += TestSupport::callRecord({company, "Caller " + QByteArray::number(i), "10:15:00", "22.12.2026",
                                          "Printer jams\r\nevery morning", "Cleaned rollers", "Closed", "Marwenna"});
    }
    return bytes + Blank;
}

enum class Change { Replaced, Removed, CutShort, Appended };

// What another program does to the log of bigLog(5000) while the tool waits:
// the log replaced by one of other calls, removed, or cut short; or a call of
// the program's own added.
bool changeLog(Change change)
{
    switch (change) {
    case Change::Replaced:
        return writeFileBytes(QStringLiteral("new.dat"), bigLog(5000, "Other Co"))
               && ::rename("new.dat", "PrevCallers.dat") == 0;
    case Change::Removed: return ::unlink("PrevCallers.dat") == 0;
    case Change::CutShort: return ::truncate("PrevCallers.dat", off_t{1000} * 830) == 0;
    case Change::Appended: break;
    }
    CallRecord submitted;
    SetField(submitted, Field::Company, QStringLiteral("While the tool waits"));
    AppendResult appended;
    return AppendCall(submitted, appended).ok && appended.callPosition == 5001;
}

// The calls of the table's cases, whose cells begin with those of the row
// before in every way: the same, longer where the row before ends in spaces
// of its padding, after spaces where the row before's begins elsewhere. Then
// letters of the code page and control characters, every cell at its widest,
// and every cell empty.
QByteArray tableLog(bool partialLast)
{
    const QList<QList<QByteArray>> calls{
        {"Acme&Sons", "Caller 9", "9:05:00", "22.12.2026", "Marwenna"},
        {"Acme", "Caller 10", "9:05:00", "22.12.2026", "Marwenna"},
        {"Acme Ltd", "x Caller 10", "10:15:00", "22.12.2026", "Mar"},
        {"Acme Ltd", "  Caller 10", "10:15:00", "23.12.2026", "Mar Lee"},
        {"Caf\xe9 Zo\xeb", QByteArray("A\0B", 3), "10:15:00", "", "Tristan"},
        {QByteArray(20, 'x'), QByteArray(20, 'y'), "1234567890", "2026-12-24", QByteArray(20, 'z')},
        {"", "", "", "", ""},
        {"Tab\tinside", "Caller\r\n2", "11:00:00", "24.12.2026", "Marwenna"},
    };
    QByteArray bytes;
    for (const QList<QByteArray> &c : calls)
        bytes += TestSupport::callRecord({c[0], c[1], c[2], c[3], "", "", "", c[4]});
    // A damaged log: no blank record, and the last call cut before Taken by.
    return partialLast ? bytes.left(bytes.size() - 830 + 300) : bytes + Blank;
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
    void tableKeptOrReadAgain_data();
    void tableKeptOrReadAgain();
    void tableReadAgainOfTheSameLog_data();
    void tableReadAgainOfTheSameLog();
    void tableCellsAreTheFieldsText();
    void stoppedReaderHoldsNoLock_data();
    void stoppedReaderHoldsNoLock();
    void logChangedBetweenPieces_data();
    void logChangedBetweenPieces();
    void noRoomInTheTemporaryFolder_data();
    void noRoomInTheTemporaryFolder();
};

void TestCallsStream::tableKeptOrReadAgain_data()
{
    QTest::addColumn<bool>("partialLast");
    QTest::addColumn<bool>("search");
    QTest::addColumn<qulonglong>("memory");
    QTest::addColumn<QByteArray>("table");
    const QByteArray rows = "#  Date        Time        Company               Caller                Taken by\n"
                            "1  22.12.2026  9:05:00     Acme&Sons             Caller 9              Marwenna\n"
                            "2  22.12.2026  9:05:00     Acme                  Caller 10             Marwenna\n"
                            "3  22.12.2026  10:15:00    Acme Ltd              x Caller 10           Mar\n"
                            "4  23.12.2026  10:15:00    Acme Ltd              Caller 10             Mar Lee\n"
                            "5              10:15:00    Café Zoë              A B                   Tristan\n"
                            "6  2026-12-24  1234567890  xxxxxxxxxxxxxxxxxxxx  yyyyyyyyyyyyyyyyyyyy  "
                            "zzzzzzzzzzzzzzzzzzzz\n"
                            "7\n";
    const QByteArray list =
        rows + "8  24.12.2026  11:00:00    Tab inside            Caller  2             Marwenna\n";
    const QByteArray partial = rows + "8  24.12.2026  11:00:00    Tab inside            Caller  2\n";
    const QByteArray search = "#  Date        Time      Company     Caller     Taken by\n"
                              "1  22.12.2026  9:05:00   Acme&Sons   Caller 9   Marwenna\n"
                              "2  22.12.2026  9:05:00   Acme        Caller 10  Marwenna\n"
                              "8  24.12.2026  11:00:00  Tab inside  Caller  2  Marwenna\n";
    // Bytes for no row, the first row alone, a few, and every row.
    const QList<QPair<const char *, qulonglong>> kept{
        {"none kept", 0}, {"the first kept", 64}, {"a few kept", 200}, {"all kept", CallsTool::TableMemory}};
    for (const auto &[what, memory] : kept) {
        QTest::addRow("list, %s", what) << false << false << memory << list;
        QTest::addRow("list of a damaged log, %s", what) << true << false << memory << partial;
        QTest::addRow("search, %s", what) << false << true << memory << search;
    }
}

// However many of its rows a table keeps while it reads the log, the rows
// it reads again come out as those it kept: the calls in order, their cells
// whole, the columns as wide as the widest cell.
void TestCallsStream::tableKeptOrReadAgain()
{
    QFETCH(bool, partialLast);
    QFETCH(bool, search);
    QFETCH(qulonglong, memory);
    QFETCH(QByteArray, table);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, tableLog(partialLast)));
    CallsTool::ListRequest request;
    request.path = FileName;
    request.tableMemory = memory;
    if (search)
        request.matcher.emplace(QStringLiteral("Marwenna"));

    CallsTool::Writer out;
    const CallsTool::Listed listed = CallsTool::writeListing(request, out, [] { return true; });
    QVERIFY2(listed.read.ok, qPrintable(listed.read.error));
    QCOMPARE(listed.found, search ? 3 : 8);
    QCOMPARE(out.bytes(), table);
}

void TestCallsStream::tableReadAgainOfTheSameLog_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("duringSecondRead"); // or between the two
    QTest::addColumn<QByteArray>("error");
    const QByteArray replaced("PrevCallers.dat: another program replaced or removed it while it was read");
    const QByteArray cut("PrevCallers.dat: another program cut it short while it was read");
    for (const bool during : {false, true}) {
        const char *when = during ? "during the second read" : "between the reads";
        QTest::addRow("replaced %s", when) << Change::Replaced << during << replaced;
        QTest::addRow("removed %s", when) << Change::Removed << during << replaced;
        QTest::addRow("cut short %s", when) << Change::CutShort << during << cut;
        QTest::addRow("a call submitted %s", when) << Change::Appended << during << QByteArray();
    }
}

// The rows a table reads again are of the log it read first: a log another
// program replaced, removed or cut short meanwhile fails the listing, after
// no row of the other log; a call the program adds meanwhile goes through
// (no lock is held) and is not among them.
void TestCallsStream::tableReadAgainOfTheSameLog()
{
    QFETCH(Change, change);
    QFETCH(bool, duringSecondRead);
    QFETCH(QByteArray, error);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, bigLog(5000)));
    const Run before = runTool({"list"});
    QCOMPARE(before.exitCode, 0);

    CallsTool::ListRequest request;
    request.path = FileName;
    request.tableMemory = std::size_t(16) * 1024; // the first thousand rows or so
    const int firstRead = int((std::size_t(5001) * 830 + DataFilePieceSize - 1) / DataFilePieceSize);
    const int changeAfter = firstRead + (duringSecondRead ? 1 : 0);
    int pieces = 0;
    bool changed = false;
    CallsTool::Writer out;
    const auto pieceDone = [&] {
        if (++pieces == changeAfter)
            changed = changeLog(change);
        return true;
    };
    const CallsTool::Listed listed = CallsTool::writeListing(request, out, pieceDone);
    QVERIFY(changed);
    QCOMPARE(listed.read.error.toUtf8(), error);
    QCOMPARE(listed.read.ok, error.isEmpty());
    QVERIFY(!listed.read.stopped);
    const QByteArray got = out.bytes();
    if (error.isEmpty()) {
        QCOMPARE(got, before.out);
        return;
    }
    QVERIFY(got.size() < before.out.size());
    QVERIFY(before.out.startsWith(got));
}

// The table's cells, found from the masks of a record's first and last
// bytes at every level this processor runs, are the fields' text as the
// store trims it, and a row is printable ASCII just where the byte table
// has nothing to turn into text; two blocks are the same where their bytes are.
void TestCallsStream::tableCellsAreTheFieldsText()
{
    using namespace CallsTool;
    const std::array<Field, 5> columns{Field::CallDate, Field::CallTime, Field::Company, Field::Caller,
                                       Field::TakenBy};
    // Half the rounds of printable ASCII alone.
    const QByteArray letters("    aZ~\x00\t\r\n\x1f\x7f\x80\x81\x9f\xa0\xe9\xff", 19);
    std::mt19937 random(29);
    qsizetype palette = letters.size();
    const auto letter = [&] { return letters[qsizetype(random() % std::uint32_t(palette))]; };
    int plainRows = 0;
    for (int round = 0; round < 3000; ++round) {
        palette = round % 2 == 0 ? 7 : letters.size();
        QByteArray record(830, ' ');
        for (char &c : record)
            c = letter();
        // Fields all padding and fields filled to the last byte, now and then.
        for (const Field field : columns) {
            const std::uint32_t shape = random() % 8;
            if (shape < 2)
                record.replace(fieldOffset(field), fieldWidth(field), QByteArray(fieldWidth(field), " w"[shape]));
        }
        bool plain = true;
        for (const Field field : columns) {
            const Span text = fieldSpan(record.constData(), field);
            plain &= Bytes::plainPrefix(text.data, text.size, Bytes::NonAscii | Bytes::Control) == text.size;
        }
        plainRows += plain;
        for (const Scan::Level level : Scan::levels()) {
            TableCells cells;
            QCOMPARE(tableCellsOf(level, record.constData(), cells), plain);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Span text = fieldSpan(record.constData(), columns[i]);
                QCOMPARE(cells[i].size, text.size);
                if (text.size > 0)
                    QCOMPARE(cells[i].data, text.data);
            }
        }

        QByteArray other = record.left(64);
        for (int i = 0; i < 8; ++i)
            other[qsizetype(random() % 64)] = letter();
        std::uint64_t same = 0;
        for (int i = 0; i < 64; ++i)
            same |= std::uint64_t(record[i] == other[i]) << i;
        for (const Scan::Level level : Scan::levels())
            QCOMPARE(Scan::sameBytes(level, record.constData(), other.constData()), same);
    }
    // Both kinds of row were among them.
    QVERIFY(plainRows >= 1000);
    QVERIFY(plainRows < 2000);
}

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
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("error");
    const QByteArray said("dialvane-calls: PrevCallers.dat: another program ");
    const QByteArray replaced = said + "replaced or removed it while it was read\n";
    QTest::newRow("replaced") << Change::Replaced << replaced;
    QTest::newRow("removed") << Change::Removed << replaced;
    QTest::newRow("cut short") << Change::CutShort << said + "cut it short while it was read\n";
}

// A log another program replaces, removes or shortens while the tool waits
// between two pieces is not read on as if it were the same: the tool says
// so and fails, after the calls it had already written.
void TestCallsStream::logChangedBetweenPieces()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, error);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, bigLog(5000)));
    const Run before = runTool({"export"});
    QCOMPARE(before.exitCode, 0);

    PipedTool tool;
    QVERIFY(tool.start({"export"}));
    QTRY_VERIFY_WITH_TIMEOUT(tool.pipeFull(), 30000);
    QVERIFY(changeLog(change));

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
// whole: neither an export nor a table keeps anything there.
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
