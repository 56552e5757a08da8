// SPDX-License-Identifier: MIT
// What every command of dialvane-calls shares: the parsing and dispatch of
// the command line, help, where -o writes and what it refuses, inputs that
// are no data file, and output under any locale.
#include "as_nobody.h"
#include "file_size_limit.h"
#include "files.h"
#include "tool_fixture.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ToolFixture;
using TestSupport::fileBytes;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::toolPath;
using TestSupport::writeFileBytes;

class TestCallsCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
    void help_data();
    void help();
    void outputFileIsWholeOrAbsent();
    void outputFileErrors();
    void hostileOutputs_data();
    void hostileOutputs();
    void descriptorNamesAreTheirDescriptor_data();
    void descriptorNamesAreTheirDescriptor();
    void hostileInputs_data();
    void hostileInputs();
    void unreadableDataFile();
    void printsOnlyItsOwnOutputUnderAnyLocale_data();
    void printsOnlyItsOwnOutputUnderAnyLocale();
};

void TestCallsCommandLine::commands_data()
{
    addCommandColumns();

    QTest::newRow("version") << "missing" << QStringList{"--version"} << 0
                             << QByteArray("dialvane-calls " DIALVANE_VERSION "\n") << QByteArray();
    QTest::newRow("version of a command") << "missing" << QStringList{"check", "--version"} << 0
                                          << QByteArray("dialvane-calls " DIALVANE_VERSION "\n") << QByteArray();
    QTest::newRow("no command") << "well-formed" << QStringList{} << 4 << QByteArray()
                                << QByteArray("dialvane-calls: no command given (see dialvane-calls --help)\n");
    QTest::newRow("unknown command")
        << "well-formed" << QStringList{"lsit"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: unknown command \"lsit\" (see dialvane-calls --help)\n");
    QTest::newRow("unknown option")
        << "well-formed" << QStringList{"summary", "--all"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: unknown option 'all' (see dialvane-calls summary --help)\n");
}

void TestCallsCommandLine::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("usage");
    QTest::newRow("general") << QStringList{"--help"} << QByteArray("Usage: dialvane-calls COMMAND");
    for (const char *command : {"list", "show", "search", "export", "summary", "check", "report"}) {
        QTest::addRow("%s", command) << QStringList{command, "--help"}
                                     << QByteArray("Usage: dialvane-calls ") + command;
        QTest::addRow("%s -h", command)
            << QStringList{command, "-h"} << QByteArray("Usage: dialvane-calls ") + command;
    }
}

void TestCallsCommandLine::help()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, usage);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    // Help needs no data file, and says what every exit status means.
    const Run run = runTool(args);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QVERIFY2(run.out.startsWith(usage), run.out.constData());
    for (const char *status : {"  0  success", "  1  search matched nothing", "  2  the data file cannot be read",
                               "  3  the output cannot be written", "  4  usage"})
        QVERIFY2(run.out.contains(status), status);
    QVERIFY(run.out.contains("--file PATH"));
    QVERIFY(!QFile::exists(FileName));
}

void TestCallsCommandLine::outputFileIsWholeOrAbsent()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    for (int i = 0; i < 20; ++i)
        bytes += callA() + callB() + callC();
    bytes += Blank;
    QVERIFY(writeFileBytes(FileName, bytes));

    // -o writes exactly what standard output gets, and leaves no temporary file.
    const Run toStdout = runTool({"export", "--format", "json"});
    QCOMPARE(toStdout.exitCode, 0);
    const Run toFile = runTool({"export", "--format", "json", "-o", "calls.json"});
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QByteArray());
    QCOMPARE(fileBytes("calls.json"), toStdout.out);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"PrevCallers.dat", "calls.json"}));

    // A write cut short (a 4 KiB file-size limit: the CSV is larger) leaves the
    // old output file as it was and no temporary file beside it.
    const QByteArray old = "the previous export\n";
    QVERIFY(writeFileBytes("calls.csv", old));
    const Run cut = runTool({"export", "--output", "calls.csv"}, [] { TestSupport::cutFileSizeAt(4096); });
    QCOMPARE(cut.exitCode, 3);
    QCOMPARE(cut.err, QByteArray("dialvane-calls: calls.csv: cannot write: file too large\n"));
    QCOMPARE(fileBytes("calls.csv"), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"PrevCallers.dat", "calls.csv", "calls.json"}));

    // Standard output that cannot take the export is an error, not silence.
    QProcess full;
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(toolPath(), {"export"});
    QVERIFY(full.waitForFinished(30000));
    QCOMPARE(full.exitCode(), 3);
    QCOMPARE(full.readAllStandardError(), QByteArray("dialvane-calls: standard output: no space left on device\n"));
}

void TestCallsCommandLine::outputFileErrors()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = callA() + Blank;
    QVERIFY(writeFileBytes(FileName, bytes));

    const Run self = runTool({"export", "-o", "./PrevCallers.dat"});
    QCOMPARE(self.exitCode, 3);
    QCOMPARE(
        self.err,
        QByteArray("dialvane-calls: ./PrevCallers.dat: is the data file itself; choose another output file\n"));
    QCOMPARE(fileBytes(FileName), bytes);

    const Run noFolder = runTool({"export", "-o", "no/such/folder.csv"});
    QCOMPARE(noFolder.exitCode, 3);
    QCOMPARE(noFolder.err,
             QByteArray("dialvane-calls: no/such/folder.csv: cannot write: no such file or directory\n"));

    // A folder the user may not write to, as "nobody": root would write anyway.
    QVERIFY(QDir().mkdir("locked"));
    QVERIFY(::chmod("locked", 0555) == 0);
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(::chmod(FileName.toLocal8Bit().constData(), 0644) == 0);
    const Run locked = runTool({"export", "-o", "locked/calls.csv"}, TestSupport::becomeNobodyOrExit);
    QCOMPARE(locked.err, QByteArray("dialvane-calls: locked/calls.csv: cannot write: permission denied\n"));
    QCOMPARE(locked.exitCode, 3);
    QVERIFY(QDir("locked").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QVERIFY(::chmod("locked", 0755) == 0);
}

enum class Target {
    FifoWithReader,
    FifoWithoutReader,
    NullDevice,
    FullDevice,
    StandardOutput,
    LinkToFile,
    DanglingLink,
    Folder,
    PrivateFile,
    OthersFile,
};
Q_DECLARE_METATYPE(Target)

void TestCallsCommandLine::hostileOutputs_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("a FIFO that is read gets the export") << Target::FifoWithReader << true << 0 << QByteArray();
    QTest::newRow("a FIFO nobody reads fails at once")
        << Target::FifoWithoutReader << true << 3
        << QByteArray("dialvane-calls: out: is a FIFO that nothing reads; not written\n");
    QTest::newRow("a character device is written to") << Target::NullDevice << true << 0 << QByteArray();
    QTest::newRow("a full device fails, as root too")
        << Target::FullDevice << false << 3
        << QByteArray("dialvane-calls: out: cannot write: no space left on device\n");
    // As root: the pipe the test made is root's, and reopening it by /proc checks that.
    QTest::newRow("a link to /proc/self/fd/1, as /dev/stdout, is standard output")
        << Target::StandardOutput << false << 0 << QByteArray();
    QTest::newRow("a link to a file is refused")
        << Target::LinkToFile << true << 3
        << QByteArray("dialvane-calls: out: is a symbolic link; give the file it points to; not written\n");
    QTest::newRow("a link to nothing is refused")
        << Target::DanglingLink << true << 3
        << QByteArray("dialvane-calls: out: is a symbolic link; give the file it points to; not written\n");
    QTest::newRow("a folder is refused")
        << Target::Folder << true << 3 << QByteArray("dialvane-calls: out: is a directory; not written\n");
    QTest::newRow("a 0600 file stays 0600") << Target::PrivateFile << true << 0 << QByteArray();
    QTest::newRow("root keeps another user's file theirs") << Target::OthersFile << false << 0 << QByteArray();
}

namespace {

// Device nodes in the working directory. Debian 13 mounts /tmp nodev, where
// a node cannot be opened; there a tmpfs that allows them is mounted over the
// directory and entered, and taken away again at the end.
class DeviceNodesHere
{
public:
    DeviceNodesHere() = default;
    DeviceNodesHere(const DeviceNodesHere &) = delete;
    DeviceNodesHere &operator=(const DeviceNodesHere &) = delete;
    ~DeviceNodesHere()
    {
        if (m_mounted.isEmpty())
            return;
        [[maybe_unused]] const int left = ::chdir("/");
        ::umount2(m_mounted.constData(), MNT_DETACH);
    }
    bool start()
    {
        struct statvfs fs = {};
        if (::statvfs(".", &fs) != 0)
            return false;
        if ((fs.f_flag & ST_NODEV) == 0)
            return true;
        const QByteArray here = QFile::encodeName(QDir::currentPath());
        if (::mount("tmpfs", here.constData(), "tmpfs", MS_NOSUID, "size=1m,mode=0777") != 0)
            return false;
        m_mounted = here;
        return ::chdir(here.constData()) == 0;
    }

private:
    QByteArray m_mounted;
};

} // namespace

void TestCallsCommandLine::descriptorNamesAreTheirDescriptor_data()
{
    // Standard output is a regular file, as after "> redirected.csv"; for
    // /dev/fd/3, descriptor 3 is open as the last column says.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("three"); // "", "file" or "read-only"
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("/dev/stdout") << "/dev/stdout"
                                 << ""
                                 << "redirected.csv" << 0 << QByteArray();
    QTest::newRow("/dev/fd/1") << "/dev/fd/1"
                               << ""
                               << "redirected.csv" << 0 << QByteArray();
    QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1"
                                     << ""
                                     << "redirected.csv" << 0 << QByteArray();
    QTest::newRow("/dev/fd/3 open to a file") << "/dev/fd/3"
                                              << "file"
                                              << "three.csv" << 0 << QByteArray();
    QTest::newRow("/dev/fd/3 open for reading only")
        << "/dev/fd/3"
        << "read-only"
        << "" << 3 << QByteArray("dialvane-calls: /dev/fd/3: is not open for writing; not written\n");
    QTest::newRow("/dev/fd/3 not open")
        << "/dev/fd/3"
        << ""
        << "" << 3 << QByteArray("dialvane-calls: /dev/fd/3: cannot write: bad file descriptor\n");
}

void TestCallsCommandLine::descriptorNamesAreTheirDescriptor()
{
    QFETCH(QString, name);
    QFETCH(QString, three);
    QFETCH(QString, written);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, callA() + callB() + Blank));
    const QByteArray expected = runTool({"export"}).out;
    QVERIFY(expected.startsWith("Company,"));
    // Something there before: the descriptor is written from where it
    // stands, never replaced.
    QVERIFY(writeFileBytes("redirected.csv", "old\n"));

    const Run run = runTool({"export", "-o", name}, [three] {
        const int out = ::open("redirected.csv", O_WRONLY | O_APPEND);
        if (out < 0 || ::dup2(out, 1) != 1)
            ::_exit(120);
        if (three.isEmpty()) {
            ::close(3);
            return;
        }
        const int fd = three == QLatin1String("file") ? ::open("three.csv", O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                      : ::open("redirected.csv", O_RDONLY);
        if (fd < 0 || ::dup2(fd, 3) != 3)
            ::_exit(121);
    });
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(fileBytes("redirected.csv"), written == QLatin1String("redirected.csv") ? "old\n" + expected : "old\n");
    if (written == QLatin1String("three.csv"))
        QCOMPARE(fileBytes("three.csv"), expected);
    // Nothing was made beside the names: no temporary file is left.
    QStringList left = QDir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral("three.csv"));
    QCOMPARE(left, (QStringList{FileName, QStringLiteral("redirected.csv")}));
}

// What -o does to each kind of name: it writes or fails within seconds, and
// leaves every node that is not a regular file as the kind it was.
void TestCallsCommandLine::hostileOutputs()
{
    QFETCH(Target, target);
    QFETCH(bool, asNobody);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    DeviceNodesHere devices;
    if ((target == Target::NullDevice || target == Target::FullDevice) && !devices.start())
        QSKIP("the working directory allows no device nodes, and no tmpfs can be mounted over it");
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(writeFileBytes(FileName, callA() + callB() + Blank));
    QVERIFY(::chmod(FileName.toLocal8Bit().constData(), 0644) == 0);
    const QByteArray expected = runTool({"export"}).out;
    QVERIFY(expected.startsWith("Company,"));

    QString output = QStringLiteral("out");
    int reader = -1;
    mode_t kind = S_IFREG;
    switch (target) {
    case Target::FifoWithReader:
    case Target::FifoWithoutReader:
        QVERIFY(::mkfifo("out", 0666) == 0);
        QVERIFY(::chmod("out", 0666) == 0);
        kind = S_IFIFO;
        // Opened without waiting for a writer; the export is far below a pipe's capacity.
        if (target == Target::FifoWithReader)
            QVERIFY((reader = ::open("out", O_RDONLY | O_NONBLOCK)) >= 0);
        break;
    case Target::NullDevice:
    case Target::FullDevice:
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        // The device's own node, here: a fault replaces this copy, not the system's.
        QVERIFY(::mknod("out", S_IFCHR | 0666, target == Target::NullDevice ? makedev(1, 3) : makedev(1, 7)) == 0);
        QVERIFY(::chmod("out", 0666) == 0);
        kind = S_IFCHR;
        break;
    case Target::StandardOutput:
        // What /dev/stdout is, but here: a tool that replaces the link as
        // root replaces this one, not the system's.
        QVERIFY(::symlink("/proc/self/fd/1", "out") == 0);
        kind = S_IFLNK;
        break;
    case Target::LinkToFile:
        QVERIFY(writeFileBytes("real.csv", "old\n"));
        QVERIFY(::symlink("real.csv", "out") == 0);
        kind = S_IFLNK;
        break;
    case Target::DanglingLink:
        QVERIFY(::symlink("nowhere.csv", "out") == 0);
        kind = S_IFLNK;
        break;
    case Target::Folder:
        QVERIFY(QDir().mkdir("out"));
        kind = S_IFDIR;
        break;
    case Target::PrivateFile:
    case Target::OthersFile:
        QVERIFY(writeFileBytes("out", "old\n"));
        QVERIFY(::chmod("out", target == Target::PrivateFile ? 0600 : 0640) == 0);
        if (::geteuid() == 0)
            QVERIFY(::chown("out", TestSupport::NobodyId, TestSupport::NobodyId) == 0);
        break;
    }

    const Run run =
        runTool({"export", "-o", output},
                asNobody ? std::function<void()>(TestSupport::becomeNobodyOrExit) : std::function<void()>(), 10000);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);

    struct stat info = {};
    if (output == QLatin1String("out")) {
        QVERIFY(::lstat("out", &info) == 0);
        QCOMPARE(info.st_mode & S_IFMT, kind);
    }
    switch (target) {
    case Target::FifoWithReader: {
        QByteArray got(expected.size() + 1, '\0');
        const ssize_t n = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
        ::close(reader);
        QCOMPARE(got.left(n), expected);
        break;
    }
    case Target::StandardOutput: QCOMPARE(run.out, expected); break;
    case Target::LinkToFile: QCOMPARE(fileBytes("real.csv"), QByteArray("old\n")); break;
    case Target::DanglingLink: QVERIFY(!QFile::exists("nowhere.csv")); break;
    case Target::PrivateFile:
    case Target::OthersFile:
        QCOMPARE(fileBytes("out"), expected);
        QCOMPARE(info.st_mode & 07777, target == Target::PrivateFile ? mode_t(0600) : mode_t(0640));
        if (::geteuid() == 0)
            QCOMPARE(info.st_uid, TestSupport::NobodyId);
        break;
    default: break;
    }
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList({".out.*"}, QDir::Files | QDir::Hidden), QStringList());
}

enum class Input { Fifo, FifoAsDataFile, CharacterDevice, LinkToFifo, Folder };
Q_DECLARE_METATYPE(Input)

void TestCallsCommandLine::hostileInputs_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("a FIFO") << Input::Fifo << QByteArray("dialvane-calls: in: is a FIFO, not a data file\n");
    QTest::newRow("a FIFO named PrevCallers.dat")
        << Input::FifoAsDataFile << QByteArray("dialvane-calls: PrevCallers.dat: is a FIFO, not a data file\n");
    QTest::newRow("a character device that never ends")
        << Input::CharacterDevice
        << QByteArray("dialvane-calls: /dev/zero: is a character device, not a data file\n");
    QTest::newRow("a link to a FIFO") << Input::LinkToFifo
                                      << QByteArray("dialvane-calls: in: is a FIFO, not a data file\n");
    QTest::newRow("a folder") << Input::Folder << QByteArray("dialvane-calls: in: is a directory\n");
}

// Every command refuses what is no data file within seconds, as the user it
// runs as, and leaves it as it was.
void TestCallsCommandLine::hostileInputs()
{
    QFETCH(Input, input);
    QFETCH(QByteArray, err);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(".", 0777) == 0);
    QStringList file{"--file", "in"};
    switch (input) {
    case Input::Fifo: QVERIFY(::mkfifo("in", 0666) == 0); break;
    case Input::FifoAsDataFile:
        QVERIFY(::mkfifo("PrevCallers.dat", 0666) == 0);
        file.clear();
        break;
    case Input::CharacterDevice: file = QStringList{"--file", "/dev/zero"}; break;
    case Input::LinkToFifo:
        QVERIFY(::mkfifo("fifo", 0666) == 0);
        QVERIFY(::symlink("fifo", "in") == 0);
        break;
    case Input::Folder: QVERIFY(QDir().mkdir("in")); break;
    }
    for (const QStringList &command :
         {QStringList{"list"}, QStringList{"search", "x"}, QStringList{"show", "1"}, QStringList{"export"},
          QStringList{"summary"}, QStringList{"check"}, QStringList{"report", "-o", "r.html"}}) {
        const Run run = runTool(command + file, TestSupport::becomeNobodyOrExit, 10000);
        QCOMPARE(run.err, err);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
    }
    QVERIFY(!QFile::exists("r.html"));
    QCOMPARE(QDir(dir.path()).entryList({".r.html.*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestCallsCommandLine::unreadableDataFile()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, callA() + Blank));
    QVERIFY(::chmod(FileName.toLocal8Bit().constData(), 0000) == 0);
    QVERIFY(::chmod(".", 0777) == 0);
    for (const char *command : {"list", "check", "export"}) {
        const Run run = runTool({command}, TestSupport::becomeNobodyOrExit);
        QCOMPARE(run.err, QByteArray("dialvane-calls: PrevCallers.dat: permission denied\n"));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
    }

    // Longer than a data file can be (a sparse file: no space is used).
    QFile huge(QStringLiteral("huge.dat"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64(1) << 31));
    huge.close();
    const Run tooLong = runTool({"check", "--file", "huge.dat"});
    QCOMPARE(tooLong.err, QByteArray("dialvane-calls: huge.dat: too long to be a data file\n"));
    QCOMPARE(tooLong.exitCode, 2);

    const Run folder = runTool({"list", "--file", "."});
    QCOMPARE(folder.err, QByteArray("dialvane-calls: .: is a directory\n"));
    QCOMPARE(folder.exitCode, 2);
}

void TestCallsCommandLine::printsOnlyItsOwnOutputUnderAnyLocale_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("no locale at all, as from cron") << QStringList();
    QTest::newRow("the C locale") << QStringList{"LANG=C"};
    QTest::newRow("a locale that is not UTF-8") << QStringList{"LC_ALL=ja_JP.EUC-JP"};
    QTest::newRow("a locale that does not exist") << QStringList{"LANG=xx_YY.UTF-8"};
    QTest::newRow("a UTF-8 locale") << QStringList{"LANG=de_DE.UTF-8"};
}

// The toolkit's notice about a locale that is not UTF-8 must not reach a
// script's standard error, nor change what the tool prints.
void TestCallsCommandLine::printsOnlyItsOwnOutputUnderAnyLocale()
{
    QFETCH(QStringList, environment);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, fixture("well-formed")));
    const Run reference = runTool({"list"});
    QCOMPARE(reference.exitCode, 0);

    QProcess process;
    process.setProgram(toolPath());
    process.setArguments({"list"});
    QProcessEnvironment only; // empty: not even PATH or HOME
    for (const QString &variable : std::as_const(environment))
        only.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process.setProcessEnvironment(only);
    process.start();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), reference.out);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestCallsCommandLine)
#include "tst_calls_command_line.moc"
