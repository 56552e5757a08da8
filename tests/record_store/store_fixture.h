// SPDX-License-Identifier: MIT
#pragma once

// What the store's suites share: records and their bytes written out by hand,
// children that run store operations as another user or with a file size
// limit, the state of a file, and what lies in a trash.

#include "as_nobody.h"
#include "code_page.h"
#include "data_file.h"
#include "file_size_limit.h"
#include "files.h"
#include "phone_data.h"
#include "working_directory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <QElapsedTimer>
#include <QSet>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PhoneData::Field)

namespace StoreTest {

using namespace PhoneData;

constexpr qsizetype RL = 830;
inline const QString FileName = QStringLiteral("PrevCallers.dat");

// The byte ranges of the stored fields, written out here rather than taken
// from the store, so a wrong offset in the store shows up.
struct Range
{
    Field field;
    int offset;
    int width;
};
constexpr Range Layout[] = {
    {Field::Company, 0, 20},   {Field::Caller, 20, 20},     {Field::CallTime, 40, 10}, {Field::CallDate, 50, 10},
    {Field::Problem, 60, 250}, {Field::Response, 310, 250}, {Field::Action, 560, 250}, {Field::TakenBy, 810, 20},
};

inline const Range &rangeOf(Field field)
{
    for (const Range &range : Layout) {
        if (range.field == field)
            return range;
    }
    qFatal("unknown field");
}

inline QByteArray blankBytes()
{
    return QByteArray(RL, ' ');
}

// The 830 bytes of a record holding these raw bytes at the start of each named field.
inline QByteArray recordBytes(std::initializer_list<std::pair<Field, QByteArray>> parts)
{
    QByteArray bytes = blankBytes();
    for (const auto &[field, raw] : parts) {
        const Range &range = rangeOf(field);
        bytes.replace(range.offset, qMin<qsizetype>(raw.size(), range.width), raw.left(range.width));
    }
    return bytes;
}

inline CallRecord makeCall(const QString &tag)
{
    CallRecord call;
    for (const Range &range : Layout)
        SetField(call, range.field, tag + QString::number(range.offset));
    return call;
}

inline QByteArray callBytes(const QString &tag)
{
    QByteArray bytes = blankBytes();
    for (const Range &range : Layout) {
        const QByteArray raw = (tag + QString::number(range.offset)).toLatin1();
        bytes.replace(range.offset, raw.size(), raw);
    }
    return bytes;
}

inline QByteArray readDataFile()
{
    return TestSupport::fileBytes(FileName);
}

inline bool writeDataFile(const QByteArray &bytes)
{
    return TestSupport::writeFileBytes(FileName, bytes);
}

// Who runs a child: this process's own user, or one of the unprivileged ones.
enum class As { Self, Nobody, Other };
constexpr int CannotDropPrivileges = 77;

struct ChildOutcome
{
    int exitCode = -1; // -1: the child did not exit normally
    QByteArray report;
};

// Runs work in a forked child and brings back what it reports. As::Nobody and
// As::Other run it as that user, because root ignores file permissions. A file
// size limit makes writes past it fail with EFBIG, as a full disk would.
inline ChildOutcome runInChild(As as, rlim_t fileSizeLimit, const std::function<QByteArray()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        if (as != As::Self
            && !TestSupport::becomeUser(as == As::Nobody ? TestSupport::NobodyId : TestSupport::OtherId))
            ::_exit(CannotDropPrivileges);
        // A store call that blocks fails the case instead of hanging it.
        ::alarm(60);
        // Lasts until the child exits.
        std::optional<TestSupport::FileSizeLimit> limit;
        if (fileSizeLimit != RLIM_INFINITY && !limit.emplace(fileSizeLimit).ok())
            ::_exit(CannotDropPrivileges);
        const QByteArray report = work();
        qsizetype done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(channel[1], report.constData() + done, report.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildOutcome outcome;
    if (pid < 0) {
        ::close(channel[0]);
        return outcome;
    }
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        outcome.report.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

// What an append reports, in one line the parent can compare.
inline QByteArray appendReport(const CallRecord &call)
{
    AppendResult placed;
    const Status status = AppendCall(call, placed);
    if (status)
        return "stored at " + QByteArray::number(placed.callPosition);
    return "failed: " + status.reason.toUtf8();
}

inline QByteArray outcome(const Status &status)
{
    return status ? QByteArray("ok") : "failed: " + status.reason.toUtf8();
}

// Every public operation on the data file by name, each reporting "ok" or why it failed.
inline const QStringList Operations = {"EnsureDataFile",  "DataFileLength", "GetRecord",
                                       "ReadDataFile",    "ReadInPieces",   "ReadInParallel",
                                       "WriteBackRecord", "AppendCall",     "DeleteDataFile"};
inline const QStringList Readers = {"EnsureDataFile", "DataFileLength", "GetRecord",
                                    "ReadDataFile",   "ReadInPieces",   "ReadInParallel"};

inline QByteArray runOperation(const QString &name)
{
    if (name == QLatin1String("EnsureDataFile"))
        return outcome(EnsureDataFile());
    if (name == QLatin1String("DataFileLength")) {
        std::int32_t length = 0;
        return outcome(DataFileLength(length));
    }
    if (name == QLatin1String("GetRecord")) {
        CallRecord record;
        return outcome(GetRecord(1, record));
    }
    if (name == QLatin1String("ReadDataFile")) {
        QByteArray contents;
        return outcome(ReadDataFile(contents));
    }
    if (name == QLatin1String("ReadInPieces")) {
        std::int64_t length = 0;
        return outcome(ReadDataFileInPieces([](const char *, std::size_t, std::int64_t) { return true; }, length));
    }
    if (name == QLatin1String("ReadInParallel")) {
        std::int64_t length = 0;
        const auto anyLength = [](std::int64_t) { return true; };
        const auto anyPiece = [](const char *, std::size_t, std::int64_t) { return true; };
        return outcome(ReadDataFileInParallel(anyLength, anyPiece, length, 4));
    }
    if (name == QLatin1String("WriteBackRecord")) {
        WriteBack written = WriteBack::Unchanged;
        return outcome(WriteBackRecord(1, callBytes("a"), makeCall("back"), written));
    }
    if (name == QLatin1String("AppendCall")) {
        AppendResult placed;
        return outcome(AppendCall(makeCall("new"), placed));
    }
    return outcome(DeleteDataFile());
}

// Each operation's outcome on its own line, "name: outcome".
inline QByteArray runOperations(const QStringList &names)
{
    QByteArray report;
    for (const QString &name : names)
        report += name.toLatin1() + ": " + runOperation(name) + '\n';
    return report;
}

struct FileState
{
    bool exists = false;
    mode_t type = 0;
    QByteArray bytes;
    bool operator==(const FileState &other) const
    {
        return exists == other.exists && type == other.type && bytes == other.bytes;
    }
};

// The entry itself (a link stays a link) and, for a regular file, its bytes.
inline FileState stateOf(const QString &name)
{
    FileState state;
    struct stat info = {};
    state.exists = ::lstat(QFile::encodeName(name).constData(), &info) == 0;
    if (!state.exists)
        return state;
    state.type = info.st_mode & S_IFMT;
    if (S_ISREG(info.st_mode)) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            state.bytes = file.readAll();
    }
    return state;
}

// A file in the desktop's trash and what its information file says of it.
struct Trashed
{
    QByteArray bytes;
    QString path;    // where it was, decoded
    QString deleted; // when, as written
    bool operator<(const Trashed &other) const { return bytes < other.bytes; }
};

// Everything in the trash under this data home, sorted by content. A file
// without its information file, or an information file without its file,
// comes back with an empty path.
inline QList<Trashed> trashIn(const QString &dataHome)
{
    QList<Trashed> all;
    const QDir files(dataHome + QStringLiteral("/Trash/files"));
    const QDir infos(dataHome + QStringLiteral("/Trash/info"));
    const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : files.entryList(entries, QDir::Name)) {
        Trashed trashed;
        QFile file(files.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            trashed.bytes = file.readAll();
        QFile info(infos.filePath(name + QStringLiteral(".trashinfo")));
        if (info.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = info.readAll().split('\n');
            for (const QByteArray &line : lines) {
                if (lines.first() != "[Trash Info]")
                    break;
                if (line.startsWith("Path="))
                    trashed.path = QUrl::fromPercentEncoding(line.mid(5));
                if (line.startsWith("DeletionDate="))
                    trashed.deleted = QString::fromLatin1(line.mid(13));
            }
        }
        all.append(trashed);
    }
    for (const QString &name : infos.entryList(entries, QDir::Name)) {
        if (!name.endsWith(QStringLiteral(".trashinfo")) || !files.exists(name.chopped(10)))
            all.append(Trashed{"<info without a file: " + name.toUtf8() + '>', {}, {}});
    }
    std::sort(all.begin(), all.end());
    return all;
}

// The names in a folder, hidden ones too.
inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The tag of a stored call: "<copy>-<number>" in the Company field.
inline QString tagOf(const QByteArray &record)
{
    return QString::fromLatin1(record.left(20)).trimmed();
}

inline CallRecord taggedCall(char copy, int number)
{
    CallRecord call = makeCall(QStringLiteral("c"));
    SetField(call, Field::Company, QStringLiteral("%1-%2").arg(QLatin1Char(copy)).arg(number));
    return call;
}

// Forks one child per piece of work, lets them start together, and collects
// what each reports.
inline QList<ChildOutcome> runTogether(const QList<std::function<QByteArray()>> &work)
{
    int go[2];
    if (::pipe(go) != 0)
        return {};
    QList<std::pair<pid_t, int>> children;
    for (const auto &piece : work) {
        int channel[2];
        if (::pipe(channel) != 0)
            break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(channel[0]);
            ::alarm(240);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 0) // the parent closes it to start everyone
                ::_exit(1);
            const QByteArray report = piece();
            qsizetype done = 0;
            while (done < report.size()) {
                const ssize_t n = ::write(channel[1], report.constData() + done, report.size() - done);
                if (n <= 0)
                    ::_exit(1);
                done += n;
            }
            ::_exit(0);
        }
        ::close(channel[1]);
        children.append({pid, channel[0]});
    }
    ::close(go[0]);
    ::close(go[1]);
    QList<ChildOutcome> outcomes;
    for (const auto &[pid, fd] : children) {
        ChildOutcome outcome;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            outcome.report.append(buffer, n);
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        outcomes.append(outcome);
    }
    return outcomes;
}

// Appends calls tagged copy-0 .. copy-(count - 1), one line per append:
// its position, or why it failed.
inline std::function<QByteArray()> appender(char copy, int count)
{
    return [copy, count] {
        QByteArray report;
        for (int i = 0; i < count; ++i) {
            AppendResult placed;
            const Status status = AppendCall(taggedCall(copy, i), placed);
            report += status ? QByteArray::number(placed.callPosition) : "failed: " + status.reason.toUtf8();
            report += '\n';
        }
        return report;
    };
}

// What one trash holds, read with plain system calls so that names are the
// bytes they are: each file with the original path its .trashinfo names
// (percent-decoded), and every flaw found (an info without its file, a file
// without its info, an empty or malformed info).
struct TrashEntry
{
    QByteArray bytes;
    QByteArray path;
    bool operator<(const TrashEntry &other) const { return bytes < other.bytes; }
};
struct TrashContents
{
    QList<TrashEntry> entries;
    QByteArrayList flaws;
};

inline QByteArrayList namesIn(const QByteArray &folder)
{
    QByteArrayList names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline QByteArray bytesOf(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "<cannot open>";
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

inline TrashContents trashAt(const QByteArray &trash)
{
    TrashContents contents;
    const QByteArrayList files = namesIn(trash + "/files");
    const QByteArrayList infos = namesIn(trash + "/info");
    for (const QByteArray &name : files) {
        TrashEntry entry;
        entry.bytes = bytesOf(trash + "/files/" + name);
        const QByteArray info = bytesOf(trash + "/info/" + name + ".trashinfo");
        const QList<QByteArray> lines = info.split('\n');
        if (lines.size() != 4 || lines[0] != "[Trash Info]" || !lines[1].startsWith("Path=/")
            || !lines[2].startsWith("DeletionDate=") || !lines[3].isEmpty()
            || !QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), Qt::ISODate).isValid())
            contents.flaws.append("malformed info for " + name + ": " + info);
        else
            entry.path = QByteArray::fromPercentEncoding(lines[1].mid(5));
        contents.entries.append(entry);
    }
    for (const QByteArray &info : infos) {
        if (!info.endsWith(".trashinfo") || !files.contains(info.chopped(10)))
            contents.flaws.append("info without its file: " + info);
    }
    std::sort(contents.entries.begin(), contents.entries.end());
    return contents;
}

// The real path of the working folder, as bytes.
inline QByteArray realWorkingFolder()
{
    char here[PATH_MAX];
    return ::realpath(".", here) ? QByteArray(here) : QByteArray();
}

// The working folder and the home each case runs in: the home is the suite's
// own, so that Delete all fills no real trash.
class Fixture
{
public:
    bool initTestCase()
    {
        if (!m_home.isValid())
            return false;
        m_dataHome = m_home.filePath(QStringLiteral(".local/share"));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
        return true;
    }
    bool init()
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
        if (!QDir(m_dataHome + QStringLiteral("/Trash")).removeRecursively())
            return false;
        m_dir = std::make_unique<TestSupport::WorkingDirectory>();
        return m_dir->isValid();
    }
    void cleanup() { m_dir.reset(); }

    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
    QTemporaryDir m_home;
    QString m_dataHome;
};

} // namespace StoreTest
