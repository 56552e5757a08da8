#include "as_nobody.h"
#include "code_page.h"
#include "data_file.h"
#include "data_file_detail.h"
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
#include <optional>
#include <utility>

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

using namespace PhoneData;

namespace {

constexpr qsizetype RL = 830;
const QString FileName = QStringLiteral("PrevCallers.dat");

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

const Range &rangeOf(Field field)
{
    for (const Range &range : Layout) {
        if (range.field == field)
            return range;
    }
    qFatal("unknown field");
}

QByteArray blankBytes()
{
    return QByteArray(RL, ' ');
}

// The 830 bytes of a record holding these raw bytes at the start of each named field.
QByteArray recordBytes(std::initializer_list<std::pair<Field, QByteArray>> parts)
{
    QByteArray bytes = blankBytes();
    for (const auto &[field, raw] : parts) {
        const Range &range = rangeOf(field);
        bytes.replace(range.offset, qMin<qsizetype>(raw.size(), range.width), raw.left(range.width));
    }
    return bytes;
}

CallRecord makeCall(const QString &tag)
{
    CallRecord call;
    for (const Range &range : Layout)
        SetField(call, range.field, tag + QString::number(range.offset));
    return call;
}

QByteArray callBytes(const QString &tag)
{
    QByteArray bytes = blankBytes();
    for (const Range &range : Layout) {
        const QByteArray raw = (tag + QString::number(range.offset)).toLatin1();
        bytes.replace(range.offset, raw.size(), raw);
    }
    return bytes;
}

QByteArray readDataFile()
{
    return TestSupport::fileBytes(FileName);
}

bool writeDataFile(const QByteArray &bytes)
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
ChildOutcome runInChild(As as, rlim_t fileSizeLimit, const std::function<QByteArray()> &work)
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
QByteArray appendReport(const CallRecord &call)
{
    AppendResult placed;
    const Status status = AppendCall(call, placed);
    if (status)
        return "stored at " + QByteArray::number(placed.callPosition);
    return "failed: " + status.reason.toUtf8();
}

QByteArray outcome(const Status &status)
{
    return status ? QByteArray("ok") : "failed: " + status.reason.toUtf8();
}

// Every public operation on the data file by name, each reporting "ok" or why it failed.
const QStringList Operations = {"EnsureDataFile", "DataFileLength",  "GetRecord",  "ReadDataFile",  "ReadInPieces",
                                "PutRecord",      "WriteBackRecord", "AppendCall", "DeleteDataFile"};
const QStringList Readers = {"EnsureDataFile", "DataFileLength", "GetRecord", "ReadDataFile", "ReadInPieces"};

QByteArray runOperation(const QString &name)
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
    if (name == QLatin1String("PutRecord"))
        return outcome(PutRecord(1, makeCall("put")));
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
QByteArray runOperations(const QStringList &names)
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
FileState stateOf(const QString &name)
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
QList<Trashed> trashIn(const QString &dataHome)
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
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setFieldFitsTheWidth_data();
    void setFieldFitsTheWidth();
    void fieldTextStripsOnlySpaces_data();
    void fieldTextStripsOnlySpaces();
    void fieldsLandAtTheirBytes();
    void recordsInFileRoundsHalvesToEven_data();
    void recordsInFileRoundsHalvesToEven();

    void everyByteValueSurvivesReadAndWrite();

    void ensureDataFileCreatesAnEmptyFile();
    void dataFileLengthFailsOnMissingOrHugeFile();
    void readInPiecesJoinsToTheFile_data();
    void readInPiecesJoinsToTheFile();
    void readInPiecesRefusesWhatItCannotRead_data();
    void readInPiecesRefusesWhatItCannotRead();
    void getRecordBeyondTheEndGivesSpaces_data();
    void getRecordBeyondTheEndGivesSpaces();
    void getRecordOnMissingFileLeavesAnEmptyFile();
    void badPositionsFail();
    void putRecordRewritesOnlyItsOwnBytes();
    void deleteDataFile();
    void deleteAllMovesTheFileToTheTrash_data();
    void deleteAllMovesTheFileToTheTrash();
    void deleteAllWhereTheTrashCannotTakeIt_data();
    void deleteAllWhereTheTrashCannotTakeIt();
    void writeProtectedFileIsNotTrashed();

    void appendBuildsTheFileCallByCall();
    void appendStoresTextByTheRules();
    void appendOnDamagedFiles_data();
    void appendOnDamagedFiles();

    void writeProtectedFile();
    void readOnlyWorkingDirectory();
    void fullDiskUndoesTheAppend_data();
    void fullDiskUndoesTheAppend();
    void writeCutShortLeavesTheFileAsItWas_data();
    void writeCutShortLeavesTheFileAsItWas();
    void everyFailingSystemCallLeavesTheFileAsItWas_data();
    void everyFailingSystemCallLeavesTheFileAsItWas();

    void notRegularFilesAreRefusedWithoutBlocking_data();
    void notRegularFilesAreRefusedWithoutBlocking();
    void linksAreFollowedOnlyWhenTheUserOwnsThem_data();
    void linksAreFollowedOnlyWhenTheUserOwnsThem();
    void appendThatWouldPassTheLengthLimitFails_data();
    void appendThatWouldPassTheLengthLimitFails();

    void anotherCopysLockIsWaitedForThenRefused_data();
    void anotherCopysLockIsWaitedForThenRefused();
    void appendWaitsForTheLockAndFollowsTheName_data();
    void appendWaitsForTheLockAndFollowsTheName();
    void twoCopiesAppendAtOnce();
    void writeBackRacesAnAppend();
    void deleteAllRacesAnAppend();

private:
    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
    // A home of the suite's own, so that Delete all fills no real trash.
    QTemporaryDir m_home;
    QString m_dataHome;
};

void TestRecordStore::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_dataHome = m_home.filePath(QStringLiteral(".local/share"));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
}

void TestRecordStore::init()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    QVERIFY(QDir(m_dataHome + QStringLiteral("/Trash")).removeRecursively());
    m_dir = std::make_unique<TestSupport::WorkingDirectory>();
    QVERIFY(m_dir->isValid());
}

void TestRecordStore::cleanup()
{
    m_dir.reset();
}

void TestRecordStore::setFieldFitsTheWidth_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("25 characters keep the first 20")
        << Field::Company << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY") << QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("3 characters and 17 spaces")
        << Field::Company << QStringLiteral("Ace") << QStringLiteral("Ace") + QString(17, u' ');
    QTest::newRow("empty text is spaces only") << Field::TakenBy << QString() << QString(20, u' ');
    QTest::newRow("two lines keep CR LF between them")
        << Field::Problem << QStringLiteral("one\r\ntwo") << QStringLiteral("one\r\ntwo") + QString(242, u' ');
    QTest::newRow("300 characters keep the first 250")
        << Field::Problem << QString(250, u'p') + QString(50, u'q') << QString(250, u'p');
    QTest::newRow("line breaks count toward the width")
        << Field::CallTime << QStringLiteral("12\r\n3456789X") << QStringLiteral("12\r\n345678");
    QTest::newRow("11-character time keeps 10")
        << Field::CallTime << QStringLiteral("10:15:30 PM") << QStringLiteral("10:15:30 P");
}

void TestRecordStore::setFieldFitsTheWidth()
{
    QFETCH(Field, field);
    QFETCH(QString, text);
    QFETCH(QString, stored);

    CallRecord record;
    SetField(record, field, text);
    QCOMPARE(record[field], stored);
    for (Field other : AllFields) {
        if (other != field)
            QCOMPARE(record[other], QString(rangeOf(other).width, u' '));
    }
}

void TestRecordStore::fieldTextStripsOnlySpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");

    QTest::newRow("empty comes back empty") << QString() << QString();
    QTest::newRow("two spaces either side") << QStringLiteral("  word  ") << QStringLiteral("word");
    QTest::newRow("inner spaces stay") << QStringLiteral(" a  b ") << QStringLiteral("a  b");
    QTest::newRow("tab, line break and NUL at the ends stay")
        << QStringLiteral("\tword\r\n") + QChar(u'\0') << QStringLiteral("\tword\r\n") + QChar(u'\0');
    QTest::newRow("no-break space is not a space")
        << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("\u00a0x\u00a0");
}

void TestRecordStore::fieldTextStripsOnlySpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, read);

    CallRecord record;
    SetField(record, Field::Caller, text);
    QCOMPARE(FieldText(record, Field::Caller), read);
}

void TestRecordStore::fieldsLandAtTheirBytes()
{
    // Each field filled to its width with its own letter shows the exact byte ranges.
    CallRecord record;
    QByteArray expected;
    char letter = 'a';
    for (const Range &range : Layout) {
        SetField(record, range.field, QString(range.width + 5, QChar(letter)));
        expected.append(QByteArray(range.width, letter));
        QCOMPARE(fieldOffset(range.field), range.offset);
        QCOMPARE(fieldWidth(range.field), range.width);
        ++letter;
    }
    QCOMPARE(expected.size(), RL);
    QCOMPARE(encodeRecord(record), expected);
    QCOMPARE(decodeRecord(expected), record);

    // Record 3's TakenBy sits at 2 * 830 + 810.
    QVERIFY(PutRecord(3, record));
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), 3 * RL);
    QCOMPARE(file.mid(2 * RL + 810, 20), QByteArray(20, 'h'));
    QCOMPARE(file.left(2 * RL), QByteArray(2 * RL, '\0'));
}

void TestRecordStore::recordsInFileRoundsHalvesToEven_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("count");

    QTest::newRow("empty file") << qint64(0) << 0;
    QTest::newRow("1 record") << qint64(RL) << 1;
    QTest::newRow("2 records") << qint64(2 * RL) << 2;
    QTest::newRow("4 records") << qint64(4 * RL) << 4;
    QTest::newRow("half a record rounds to 0") << qint64(415) << 0;
    QTest::newRow("one and a half less one byte") << qint64(1244) << 1;
    QTest::newRow("exactly one and a half goes to 2") << qint64(1245) << 2;
    QTest::newRow("exactly two and a half goes to 2") << qint64(2075) << 2;
    QTest::newRow("largest signed 32-bit length") << qint64(2147483647) << 2587330;
}

void TestRecordStore::recordsInFileRoundsHalvesToEven()
{
    QFETCH(qint64, length);
    QFETCH(int, count);
    QCOMPARE(RecordsInFile(length), count);
}

void TestRecordStore::everyByteValueSurvivesReadAndWrite()
{
    // 256 byte values, then 574 more cycling through them, as record 1.
    QByteArray all(RL, '\0');
    for (int i = 0; i < RL; ++i)
        all[i] = static_cast<char>(i % 256);
    QVERIFY(writeDataFile(all));

    CallRecord record;
    QVERIFY(GetRecord(1, record));
    for (Field field : AllFields)
        QCOMPARE(record[field].size(), rangeOf(field).width);
    QCOMPARE(record.Company.at(1), QChar(0x0001));
    QCOMPARE(CodePage::decode("\x80\x81\x9f", 3), QStringLiteral("€\u0081Ÿ"));

    QVERIFY(PutRecord(2, record));
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), 2 * RL);
    QCOMPARE(file.mid(RL), all);
}

void TestRecordStore::ensureDataFileCreatesAnEmptyFile()
{
    QVERIFY(!QFile::exists(FileName));
    QVERIFY(EnsureDataFile());
    QCOMPARE(readDataFile(), QByteArray());
    std::int32_t length = -1;
    QVERIFY(DataFileLength(length));
    QCOMPARE(length, 0);

    // An existing file is left as it is.
    QVERIFY(writeDataFile(callBytes("x")));
    QVERIFY(EnsureDataFile());
    QCOMPARE(readDataFile(), callBytes("x"));
}

void TestRecordStore::dataFileLengthFailsOnMissingOrHugeFile()
{
    std::int32_t length = 7;
    Status status = DataFileLength(length);
    QVERIFY(!status);
    QVERIFY(!status.reason.isEmpty());
    QVERIFY(!QFile::exists(FileName));

    // A sparse file one byte past the signed 32-bit range.
    QVERIFY(writeDataFile(QByteArray()));
    QVERIFY(::truncate(QFile::encodeName(FileName).constData(), off_t(2147483648LL)) == 0);
    status = DataFileLength(length);
    QVERIFY(!status);
    QVERIFY(!status.reason.isEmpty());

    QVERIFY(::truncate(QFile::encodeName(FileName).constData(), off_t(2147483647LL)) == 0);
    QVERIFY(DataFileLength(length));
    QCOMPARE(length, 2147483647);
}

// One piece as the reader got it.
struct Piece
{
    std::int64_t offset = 0;
    QByteArray bytes;
};

void TestRecordStore::readInPiecesJoinsToTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("stopAfter"); // pieces taken before consume says stop; -1: all

    const auto pattern = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 830) & 0xff);
        return bytes;
    };
    const qsizetype piece = qsizetype(DataFilePieceSize);
    QTest::newRow("an empty file gives no piece") << QByteArray() << -1;
    QTest::newRow("one record") << callBytes("a") << -1;
    QTest::newRow("a partial record only") << QByteArray(100, 'x') << -1;
    QTest::newRow("exactly one piece") << pattern(piece) << -1;
    QTest::newRow("three pieces and a partial record") << pattern(3 * piece + 5 * RL + 17) << -1;
    QTest::newRow("stopped after the first of three pieces") << pattern(3 * piece) << 1;
    QTest::newRow("stopped at the last piece") << pattern(2 * piece + 3) << 3;
}

void TestRecordStore::readInPiecesJoinsToTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(int, stopAfter);
    QVERIFY(writeDataFile(file));

    QList<Piece> pieces;
    std::int64_t length = -1;
    std::int64_t lengthAtFirstPiece = -1;
    const Status status = ReadDataFileInPieces(
        [&](const char *data, std::size_t size, std::int64_t offset) {
            if (pieces.isEmpty())
                lengthAtFirstPiece = length;
            pieces.append({offset, QByteArray(data, qsizetype(size))});
            return stopAfter < 0 || pieces.size() < stopAfter;
        },
        length);
    QVERIFY2(status, qPrintable(status.reason));
    QCOMPARE(status.error, 0);
    QCOMPARE(length, std::int64_t(file.size()));
    if (!file.isEmpty())
        QCOMPARE(lengthAtFirstPiece, length);

    const qsizetype wholePieces = (file.size() + qsizetype(DataFilePieceSize) - 1) / qsizetype(DataFilePieceSize);
    QCOMPARE(pieces.size(), stopAfter < 0 ? wholePieces : std::min<qsizetype>(stopAfter, wholePieces));
    QByteArray joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QCOMPARE(pieces[i].offset, std::int64_t(joined.size()));
        QVERIFY(pieces[i].bytes.size() <= qsizetype(DataFilePieceSize));
        QVERIFY(pieces[i].bytes.size() > 0);
        // Only the file's last piece may end in a partial record.
        if (pieces[i].offset + pieces[i].bytes.size() < file.size())
            QCOMPARE(pieces[i].bytes.size() % RL, qsizetype(0));
        joined += pieces[i].bytes;
    }
    QCOMPARE(joined, file.left(joined.size()));
    if (stopAfter < 0)
        QCOMPARE(joined.size(), file.size());
    QVERIFY(DataFilePieceSize <= (std::size_t{1} << 20) && DataFilePieceSize % RL == 0);
    QCOMPARE(readDataFile(), file);
}

void TestRecordStore::readInPiecesRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a missing file is not created")
        << QStringLiteral("missing") << ENOENT << QStringLiteral("Cannot open");
    QTest::newRow("a named pipe nobody writes to")
        << QStringLiteral("pipe") << EINVAL << QStringLiteral("is not a regular file (it is a named pipe)");
    QTest::newRow("a device") << QStringLiteral("device") << EINVAL
                              << QStringLiteral("is not a regular file (it is a device)");
    QTest::newRow("a folder") << QStringLiteral("folder") << EISDIR
                              << QStringLiteral("is not a regular file (it is a folder)");
    QTest::newRow("a file the user may not read")
        << QStringLiteral("unreadable") << EACCES << QStringLiteral("Permission denied");
}

void TestRecordStore::readInPiecesRefusesWhatItCannotRead()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(QString, reason);
    const QByteArray name = QFile::encodeName(FileName);
    QVERIFY(::chmod(".", 0777) == 0);
    if (kind == QLatin1String("pipe"))
        QVERIFY(::mkfifo(name.constData(), 0666) == 0);
    else if (kind == QLatin1String("device"))
        QVERIFY2(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0, std::strerror(errno));
    else if (kind == QLatin1String("folder"))
        QVERIFY(::mkdir(name.constData(), 0777) == 0);
    else if (kind == QLatin1String("unreadable"))
        QVERIFY(writeDataFile(callBytes("a")) && ::chmod(name.constData(), 0200) == 0);
    const FileState before = stateOf(FileName);

    // As the unprivileged user, so that the unreadable file is really so;
    // a read that blocks ends the child at the alarm.
    const ChildOutcome child = runInChild(As::Nobody, RLIM_INFINITY, [] {
        ::alarm(10);
        int pieces = 0;
        std::int64_t length = -1;
        const Status status = ReadDataFileInPieces(
            [&](const char *, std::size_t, std::int64_t) {
                ++pieces;
                return true;
            },
            length);
        return QByteArray::number(status.ok) + ' ' + QByteArray::number(status.error) + ' '
               + QByteArray::number(pieces) + ' ' + status.reason.toUtf8();
    });
    if (child.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QVERIFY2(child.exitCode == 0, "the read blocked on the file");
    QVERIFY2(child.report.startsWith("0 " + QByteArray::number(error) + " 0 "), child.report.constData());
    QVERIFY2(child.report.contains(reason.toUtf8()), child.report.constData());
    QVERIFY(stateOf(FileName) == before);
}

void TestRecordStore::getRecordBeyondTheEndGivesSpaces_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("record 1 of an empty file") << QByteArray() << 1 << blankBytes();
    QTest::newRow("a record wholly past the end") << callBytes("a") + blankBytes() << 5 << blankBytes();
    QTest::newRow("a record partly past the end")
        << callBytes("a") + QByteArray(100, 'x') << 2 << QByteArray(100, 'x') + QByteArray(RL - 100, ' ');
    QTest::newRow("a whole record") << callBytes("a") + callBytes("b") << 2 << callBytes("b");
}

void TestRecordStore::getRecordBeyondTheEndGivesSpaces()
{
    QFETCH(QByteArray, file);
    QFETCH(int, position);
    QFETCH(QByteArray, read);

    QVERIFY(writeDataFile(file));
    CallRecord record = makeCall("junk");
    QVERIFY(GetRecord(position, record));
    QCOMPARE(encodeRecord(record), read);
    QCOMPARE(readDataFile(), file);
}

void TestRecordStore::getRecordOnMissingFileLeavesAnEmptyFile()
{
    CallRecord record = makeCall("junk");
    QVERIFY(GetRecord(1, record));
    QVERIFY(record.isBlank());
    QCOMPARE(readDataFile(), QByteArray());
}

void TestRecordStore::badPositionsFail()
{
    QVERIFY(writeDataFile(callBytes("a")));
    CallRecord record;
    for (std::int32_t position : {0, -1}) {
        const Status read = GetRecord(position, record);
        QVERIFY(!read);
        QVERIFY(!read.reason.isEmpty());
        const Status written = PutRecord(position, makeCall("b"));
        QVERIFY(!written);
        QVERIFY(!written.reason.isEmpty());
    }
    QCOMPARE(readDataFile(), callBytes("a"));
}

void TestRecordStore::putRecordRewritesOnlyItsOwnBytes()
{
    QVERIFY(writeDataFile(callBytes("a") + callBytes("b") + callBytes("c") + blankBytes()));
    QVERIFY(PutRecord(2, makeCall("B")));
    QCOMPARE(readDataFile(), callBytes("a") + callBytes("B") + callBytes("c") + blankBytes());

    // A record filled in by hand, fields too long and too short, still keeps the layout.
    CallRecord byHand;
    byHand.Company = QString(30, u'c');
    byHand.Caller = QStringLiteral("x");
    byHand.TakenBy.clear();
    QVERIFY(PutRecord(5, byHand));
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), 5 * RL);
    QCOMPARE(file.mid(4 * RL), recordBytes({{Field::Company, QByteArray(20, 'c')}, {Field::Caller, "x"}}));
}

void TestRecordStore::deleteDataFile()
{
    Status status = DeleteDataFile();
    QVERIFY(!status);
    QVERIFY(!status.reason.isEmpty());

    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));
    QVERIFY(DeleteDataFile());
    QVERIFY(!QFile::exists(FileName));
}

void TestRecordStore::deleteAllMovesTheFileToTheTrash_data()
{
    QTest::addColumn<QString>("folder");   // of the data file, in the working folder; empty: that folder
    QTest::addColumn<QString>("dataHome"); // under the suite's home; empty: the usual one
    QTest::addColumn<QList<QByteArray>>("deleted");

    const QByteArray a = callBytes("a") + blankBytes();
    const QByteArray bc = callBytes("b") + callBytes("c") + blankBytes();
    QTest::newRow("one call log") << QString() << QString() << QList<QByteArray>{a};
    QTest::newRow("two deletes in a row keep both") << QString() << QString() << QList<QByteArray>{a, bc};
    QTest::newRow("the same calls twice keep both") << QString() << QString() << QList<QByteArray>{a, a};
    QTest::newRow("a folder name the information file must encode")
        << QStringLiteral("Desk calls 100% é#1") << QString() << QList<QByteArray>{bc};
    // The desktop makes the data home on first use; the store must too.
    QTest::newRow("a data home that does not exist yet")
        << QString() << QStringLiteral("fresh/data") << QList<QByteArray>{a, bc};
}

void TestRecordStore::deleteAllMovesTheFileToTheTrash()
{
    QFETCH(QString, folder);
    QFETCH(QString, dataHome);
    QFETCH(QList<QByteArray>, deleted);

    const QString home = dataHome.isEmpty() ? m_dataHome : m_home.filePath(dataHome);
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    if (!folder.isEmpty())
        QVERIFY(QDir().mkdir(folder));
    const QString path = folder.isEmpty() ? FileName : folder + QLatin1Char('/') + FileName;
    const QString original = QFileInfo(path).absoluteFilePath();

    for (const QByteArray &bytes : deleted) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const Status status = DeleteDataFile(path);
        QVERIFY2(status, qPrintable(status.reason));
        QVERIFY(!QFileInfo::exists(path));
    }

    const QList<Trashed> trash = trashIn(home);
    QCOMPARE(trash.size(), deleted.size());
    std::sort(deleted.begin(), deleted.end());
    for (int i = 0; i < trash.size(); ++i) {
        QCOMPARE(trash[i].bytes, deleted[i]);
        QCOMPARE(trash[i].path, original);
        QVERIFY2(QDateTime::fromString(trash[i].deleted, Qt::ISODate).isValid(), qPrintable(trash[i].deleted));
    }
    // Nothing else appears beside the data file, as a trash of its own.
    QCOMPARE(entriesOf(m_dir->path()), folder.isEmpty() ? QStringList() : QStringList{folder});
    QCOMPARE(entriesOf(QFileInfo(original).absolutePath()), QStringList());
}

void TestRecordStore::deleteAllWhereTheTrashCannotTakeIt_data()
{
    QTest::addColumn<QString>("made");     // what stands in the way, made before
    QTest::addColumn<QString>("dataHome"); // in the working folder

    QTest::newRow("the data home is a file") << QStringLiteral("file home") << QStringLiteral("home");
    QTest::newRow("the data home would be in a read-only folder")
        << QStringLiteral("read-only locked") << QStringLiteral("locked/share");
    QTest::newRow("the trash is a file") << QStringLiteral("file share/Trash") << QStringLiteral("share");
    QTest::newRow("the trash may not be written")
        << QStringLiteral("read-only share/Trash") << QStringLiteral("share");
}

void TestRecordStore::deleteAllWhereTheTrashCannotTakeIt()
{
    QFETCH(QString, made);
    QFETCH(QString, dataHome);

    // As the user, since root would write into a read-only folder.
    QVERIFY(::chmod(".", 0777) == 0);
    const QString kind = made.section(QLatin1Char(' '), 0, 0);
    const QString what = made.section(QLatin1Char(' '), 1);
    QVERIFY(QDir().mkpath(QFileInfo(what).path()));
    if (kind == QLatin1String("file")) {
        QFile file(what);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("in the way\n") == 11);
    } else {
        QVERIFY(QDir().mkdir(what));
        QVERIFY(::chmod(QFile::encodeName(what).constData(), 0555) == 0);
    }
    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0666) == 0);
    const QStringList before = entriesOf(".");
    const QStringList beneath = entriesOf(what);

    const QByteArray home = QFile::encodeName(m_dir->filePath(dataHome));
    const QByteArray user = QFile::encodeName(m_dir->path());
    const ChildOutcome child = runInChild(As::Nobody, RLIM_INFINITY, [&] {
        qputenv("HOME", user);
        qputenv("XDG_DATA_HOME", home);
        return outcome(DeleteDataFile());
    });
    if (child.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(child.exitCode, 0);
    QCOMPARE(child.report, QByteArray("ok"));
    // Deleted as it always was, and no trash of its own made beside it.
    QVERIFY(!QFileInfo::exists(FileName));
    QStringList left = before;
    left.removeOne(FileName);
    QCOMPARE(entriesOf("."), left);
    QCOMPARE(entriesOf(what), beneath);
    ::chmod(QFile::encodeName(what).constData(), 0755);
}

void TestRecordStore::writeProtectedFileIsNotTrashed()
{
    // The user has a trash that works: the file is refused all the same.
    QVERIFY(::chmod(".", 0777) == 0);
    const QByteArray stored = callBytes("a") + blankBytes();
    QVERIFY(writeDataFile(stored));
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0444) == 0);
    const QByteArray home = QFile::encodeName(m_dir->filePath(QStringLiteral("share")));
    const QByteArray user = QFile::encodeName(m_dir->path());
    const auto deleteAsUser = [&] {
        return runInChild(As::Nobody, RLIM_INFINITY, [&] {
            qputenv("HOME", user);
            qputenv("XDG_DATA_HOME", home);
            return outcome(DeleteDataFile());
        });
    };

    ChildOutcome refused = deleteAsUser();
    if (refused.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(refused.exitCode, 0);
    QVERIFY2(refused.report.startsWith("failed: Cannot delete"), refused.report.constData());
    QCOMPARE(readDataFile(), stored);
    QCOMPARE(trashIn(QFile::decodeName(home)).size(), 0);

    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0666) == 0);
    const ChildOutcome allowed = deleteAsUser();
    QCOMPARE(allowed.exitCode, 0);
    QCOMPARE(allowed.report, QByteArray("ok"));
    QVERIFY(!QFileInfo::exists(FileName));
    const QList<Trashed> trash = trashIn(QFile::decodeName(home));
    QCOMPARE(trash.size(), 1);
    QCOMPARE(trash[0].bytes, stored);
    QCOMPARE(trash[0].path, m_dir->filePath(FileName));
}

void TestRecordStore::appendBuildsTheFileCallByCall()
{
    AppendResult placed;
    QVERIFY(AppendCall(makeCall("one"), placed));
    QCOMPARE(placed.callPosition, 1);
    QCOMPARE(placed.blankPosition, 2);
    QCOMPARE(readDataFile(), callBytes("one") + blankBytes());

    QVERIFY(AppendCall(makeCall("two"), placed));
    QVERIFY(AppendCall(makeCall("three"), placed));
    QCOMPARE(placed.callPosition, 3);
    QCOMPARE(placed.blankPosition, 4);
    QCOMPARE(readDataFile(), callBytes("one") + callBytes("two") + callBytes("three") + blankBytes());

    // The same call twice is two records.
    QVERIFY(AppendCall(makeCall("three"), placed));
    QCOMPARE(readDataFile(),
             callBytes("one") + callBytes("two") + callBytes("three") + callBytes("three") + blankBytes());
}

void TestRecordStore::appendStoresTextByTheRules()
{
    CallRecord longText;
    SetField(longText, Field::Company, QString(25, u'C'));
    longText.Problem = QString(300, u'P'); // not fitted: the store must cut it
    longText.TakenBy = QString(500, u'T');

    CallRecord lines;
    SetField(lines, Field::Problem, QStringLiteral("first line\r\nsecond line"));
    SetField(lines, Field::Action, QStringLiteral("a\r\n\r\nb"));

    CallRecord foreign;
    SetField(foreign, Field::Caller, QStringLiteral("Σωκράτης"));
    SetField(foreign, Field::Company, QStringLiteral("東京電力"));
    SetField(foreign, Field::Response, QStringLiteral("ok 👍 €5"));
    SetField(foreign, Field::TakenBy, QStringLiteral("Zoë"));

    CallRecord empty;
    ClearRecord(empty);

    AppendResult placed;
    for (const CallRecord *call : {&longText, &lines, &foreign, &empty})
        QVERIFY(AppendCall(*call, placed));
    QCOMPARE(placed.callPosition, 4);

    const QByteArray expected =
        recordBytes({{Field::Company, QByteArray(20, 'C')},
                     {Field::Problem, QByteArray(250, 'P')},
                     {Field::TakenBy, QByteArray(20, 'T')}})
        + recordBytes({{Field::Problem, "first line\r\nsecond line"}, {Field::Action, "a\r\n\r\nb"}})
        + recordBytes({{Field::Caller, "????????"},
                       {Field::Company, "????"},
                       {Field::Response, "ok ?? \x80"
                                         "5"},
                       {Field::TakenBy, "Zo\xeb"}})
        + blankBytes() + blankBytes();
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), 5 * RL);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(file.mid(i * RL, RL), expected.mid(i * RL, RL));

    CallRecord back;
    QVERIFY(GetRecord(2, back));
    QCOMPARE(FieldText(back, Field::Problem), QStringLiteral("first line\r\nsecond line"));
    QVERIFY(GetRecord(3, back));
    QCOMPARE(FieldText(back, Field::TakenBy), QStringLiteral("Zoë"));
    QCOMPARE(FieldText(back, Field::Response), QStringLiteral("ok ?? €5"));
}

void TestRecordStore::appendOnDamagedFiles_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("after");

    const QByteArray a = callBytes("a");
    const QByteArray b = callBytes("b");
    const QByteArray n = callBytes("new");
    const QByteArray blank = blankBytes();
    auto padded = [](const QByteArray &part) { return part + QByteArray(RL - part.size(), ' '); };

    QTest::newRow("empty file") << QByteArray() << 1 << n + blank;
    QTest::newRow("well formed: the blank record is overwritten") << a + b + blank << 3 << a + b + n + blank;
    QTest::newRow("no trailing blank: the call goes behind the last call") << a + b << 3 << a + b + n + blank;
    QTest::newRow("only a stored call") << a << 2 << a + n + blank;
    QTest::newRow("partial blank record is padded and overwritten") << a + QByteArray(415, ' ') << 2 << a + n + blank;
    QTest::newRow("only part of a blank record") << QByteArray(100, ' ') << 1 << n + blank;
    QTest::newRow("partial call is padded, kept, and the call goes behind it")
        << a + b.left(500) << 3 << a + padded(b.left(500)) + n + blank;
    QTest::newRow("stray bytes behind the blank record are kept")
        << a + blank + QByteArray(100, 'x') << 4 << a + blank + padded(QByteArray(100, 'x')) + n + blank;
    QTest::newRow("a few bytes under a whole file") << a + blank.left(RL - 1) << 2 << a + n + blank;
    QTest::newRow("a call that ends in spaces and lost its last byte")
        << a + a.left(RL - 1) << 3 << a + a + n + blank;
}

void TestRecordStore::appendOnDamagedFiles()
{
    QFETCH(QByteArray, before);
    QFETCH(int, position);
    QFETCH(QByteArray, after);

    QVERIFY(writeDataFile(before));
    AppendResult placed;
    const Status status = AppendCall(makeCall("new"), placed);
    QVERIFY2(status, qPrintable(status.reason));
    QCOMPARE(placed.callPosition, position);
    QCOMPARE(placed.blankPosition, position + 1);
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), after.size());
    QCOMPARE(file, after);
}

void TestRecordStore::writeProtectedFile()
{
    const QByteArray stored = callBytes("a") + callBytes("b") + blankBytes();
    QVERIFY(writeDataFile(stored));
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0444) == 0);

    ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [] {
        CallRecord shown;
        QByteArray report = GetRecord(2, shown) && shown == makeCall("b") ? "read; " : "not read; ";
        report += PutRecord(1, makeCall("x")) ? "put; " : "not put; ";
        // A write-back that changes nothing needs no write; one that changes a byte fails.
        WriteBack written = WriteBack::Written;
        report += WriteBackRecord(2, callBytes("b"), makeCall("b"), written) && written == WriteBack::Unchanged
                      ? "unchanged; "
                      : "not unchanged; ";
        report += WriteBackRecord(2, callBytes("b"), makeCall("x"), written) ? "written; " : "not written; ";
        report += DeleteDataFile() ? "deleted; " : "kept; ";
        return report + appendReport(makeCall("new"));
    });
    if (outcome.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(outcome.exitCode, 0);
    const QByteArray expected = "read; not put; unchanged; not written; kept; failed: ";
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

void TestRecordStore::readOnlyWorkingDirectory()
{
    QVERIFY(::chmod(".", 0555) == 0);

    ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [] {
        QByteArray report = EnsureDataFile() ? "created; " : "not created; ";
        return report + appendReport(makeCall("new"));
    });
    if (outcome.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.report.startsWith("not created; failed: ") && outcome.report.size() > 21,
             outcome.report.constData());
    QVERIFY(!QFile::exists(FileName));

    QVERIFY(::chmod(".", 0777) == 0);
    outcome = runInChild(As::Nobody, RLIM_INFINITY, [] { return appendReport(makeCall("new")); });
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.report, QByteArray("stored at 1"));
    QCOMPARE(readDataFile(), callBytes("new") + blankBytes());
}

void TestRecordStore::fullDiskUndoesTheAppend_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("afterRetry");

    const QByteArray a = callBytes("a");
    const QByteArray b = callBytes("b");
    const QByteArray n = callBytes("new");
    const QByteArray blank = blankBytes();

    QTest::newRow("empty file, the call cannot be written") << QByteArray() << qint64(0) << n + blank;
    QTest::newRow("the call goes in, its blank record does not") << a + blank << qint64(2 * RL) << a + n + blank;
    QTest::newRow("the call is written only part way over the blank record")
        << a + b + blank << qint64(2 * RL + 100) << a + b + n + blank;
    QTest::newRow("no trailing blank, the call cannot be written") << a + b << qint64(2 * RL) << a + b + n + blank;
    QTest::newRow("no trailing blank, the blank record half written") << a << qint64(2 * RL + 400) << a + n + blank;
    QTest::newRow("partial record that cannot be padded")
        << a + QByteArray(300, ' ') << qint64(RL + 300) << a + n + blank;
    QTest::newRow("padded, then the call behind a partial call fails")
        << a + b.left(500) << qint64(2 * RL) << a + b.left(500) + QByteArray(RL - 500, ' ') + n + blank;
}

void TestRecordStore::fullDiskUndoesTheAppend()
{
    QFETCH(QByteArray, before);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, afterRetry);

    QVERIFY(writeDataFile(before));
    const ChildOutcome outcome =
        runInChild(As::Self, static_cast<rlim_t>(limit), [] { return appendReport(makeCall("new")); });
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.report.startsWith("failed: ") && outcome.report.size() > 8, outcome.report.constData());
    QVERIFY2(!outcome.report.contains("put back"), outcome.report.constData());
    QCOMPARE(readDataFile(), before);

    // With room again the same append goes through.
    AppendResult placed;
    const Status status = AppendCall(makeCall("new"), placed);
    QVERIFY2(status, qPrintable(status.reason));
    QCOMPARE(readDataFile(), afterRetry);
}

void TestRecordStore::writeCutShortLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<qint64>("limit");

    // A full disk that lets 0, 1, half a record or all but one byte through.
    for (qint64 cut : {0, 1, 415, 829}) {
        const QByteArray at = " cut " + QByteArray::number(cut) + " bytes in";
        QTest::newRow("append, the call" + at) << QStringLiteral("append") << qint64(RL + cut);
        QTest::newRow("append, the blank record" + at) << QStringLiteral("append") << qint64(2 * RL + cut);
        QTest::newRow("rewrite of a stored call" + at) << QStringLiteral("rewrite") << qint64(RL + cut);
    }
}

void TestRecordStore::writeCutShortLeavesTheFileAsItWas()
{
    QFETCH(QString, write);
    QFETCH(qint64, limit);

    const QByteArray before = write == QLatin1String("append") ? callBytes("a") + blankBytes()
                                                               : callBytes("a") + callBytes("b") + blankBytes();
    QVERIFY(writeDataFile(before));
    const bool append = write == QLatin1String("append");
    const ChildOutcome outcome = runInChild(As::Self, static_cast<rlim_t>(limit), [append] {
        if (append)
            return appendReport(makeCall("new"));
        const Status status = PutRecord(2, makeCall("new"));
        return status ? QByteArray("rewritten") : "failed: " + status.reason.toUtf8();
    });
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.report.startsWith("failed: "), outcome.report.constData());
    QVERIFY2(!outcome.report.contains("put back"), outcome.report.constData());
    QCOMPARE(readDataFile(), before);

    // With room again the next append goes behind the last intact call.
    AppendResult placed;
    QVERIFY(AppendCall(makeCall("next"), placed));
    QCOMPARE(readDataFile(), before.left(before.size() - RL) + callBytes("next") + blankBytes());
}

void TestRecordStore::notRegularFilesAreRefusedWithoutBlocking_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a named pipe of mode 0444") << QStringLiteral("pipe 0444");
    QTest::newRow("a named pipe of mode 0666") << QStringLiteral("pipe 0666");
    QTest::newRow("a socket") << QStringLiteral("socket");
    QTest::newRow("a device") << QStringLiteral("device");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestRecordStore::notRegularFilesAreRefusedWithoutBlocking()
{
    QFETCH(QString, kind);
    const QByteArray name = QFile::encodeName(FileName);
    QVERIFY(::chmod(".", 0777) == 0);
    if (kind.startsWith(QLatin1String("pipe"))) {
        QVERIFY(::mkfifo(name.constData(), 0666) == 0);
        QVERIFY(::chmod(name.constData(), kind.endsWith(QLatin1String("0444")) ? 0444 : 0666) == 0);
    } else if (kind == QLatin1String("device")) {
        QVERIFY2(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0, std::strerror(errno));
    } else if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, name.constData());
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
    const QList<QByteArray> lines = outcome.report.trimmed().split('\n');
    QCOMPARE(lines.size(), Operations.size());
    for (const QByteArray &line : lines)
        QVERIFY2(line.contains("failed: PrevCallers.dat is not a regular file"), line.constData());
    QVERIFY(stateOf(FileName) == before);
}

void TestRecordStore::linksAreFollowedOnlyWhenTheUserOwnsThem_data()
{
    QTest::addColumn<QString>("owner");
    QTest::newRow("a link another user placed in the shared folder") << QStringLiteral("other");
    QTest::newRow("the user's own link") << QStringLiteral("user");
    QTest::newRow("a link of root") << QStringLiteral("root");
}

void TestRecordStore::linksAreFollowedOnlyWhenTheUserOwnsThem()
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
    QVERIFY(::chown("profile", TestSupport::NobodyId, TestSupport::NobodyId) == 0);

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

    const QStringList names = owner == QLatin1String("other") ? Operations : QStringList{"AppendCall"};
    const ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [names] { return runOperations(names); });
    QCOMPARE(outcome.exitCode, 0);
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
        QCOMPARE(target.readAll(), profile + QByteArray(RL - profile.size(), ' ') + callBytes("new") + blankBytes());
    }
}

void TestRecordStore::appendThatWouldPassTheLengthLimitFails_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("blankAtTheEnd");
    QTest::addColumn<bool>("fits");

    // 2,587,330 records of 830 bytes are 2,147,483,900 bytes: past 2^31 - 1.
    QTest::newRow("a damaged last record: the call and its blank record would pass the limit")
        << qint64(2147483647 - 1000) << false << false;
    QTest::newRow("over the blank record, the new blank record would pass the limit")
        << qint64(2587329) * RL << true << false;
    QTest::newRow("the last call that fits") << qint64(2587328) * RL << true << true;
}

void TestRecordStore::appendThatWouldPassTheLengthLimitFails()
{
    QFETCH(qint64, length);
    QFETCH(bool, blankAtTheEnd);
    QFETCH(bool, fits);

    // A sparse file: its holes read as NULs, so the last record is no blank one
    // unless spaces are written there.
    const QByteArray name = QFile::encodeName(FileName);
    QVERIFY(writeDataFile(QByteArray()));
    QVERIFY(::truncate(name.constData(), off_t(length)) == 0);
    if (blankAtTheEnd) {
        QFile file(FileName);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(length - RL) && file.write(blankBytes()) == RL);
    }
    const auto tail = [] {
        QFile file(FileName);
        return file.open(QIODevice::ReadOnly) && file.seek(file.size() - 2 * RL) ? file.read(2 * RL) : QByteArray();
    };
    const QByteArray tailBefore = tail();

    AppendResult placed;
    const Status status = AppendCall(makeCall("new"), placed);
    const qint64 size = QFileInfo(FileName).size();
    if (fits) {
        QVERIFY2(status, qPrintable(status.reason));
        QCOMPARE(size, length + RL);
        QCOMPARE(tail(), callBytes("new") + blankBytes());
        return;
    }
    QVERIFY(!status);
    QVERIFY2(status.reason.contains(QLatin1String("2147483647")), qPrintable(status.reason));
    QCOMPARE(size, length);
    QCOMPARE(tail(), tailBefore);
    QVERIFY(!PutRecord(2587331, makeCall("new")));
    QCOMPARE(QFileInfo(FileName).size(), length);
}

void TestRecordStore::anotherCopysLockIsWaitedForThenRefused_data()
{
    QTest::addColumn<short>("held");
    QTest::addColumn<QString>("operation");
    for (const QString &operation : Operations) {
        QTest::addRow("writer holds it: %s", qPrintable(operation)) << short(F_WRLCK) << operation;
        QTest::addRow("reader holds it: %s", qPrintable(operation)) << short(F_RDLCK) << operation;
    }
}

void TestRecordStore::anotherCopysLockIsWaitedForThenRefused()
{
    QFETCH(short, held);
    QFETCH(QString, operation);
    const QByteArray stored = callBytes("a") + blankBytes();
    QVERIFY(writeDataFile(stored));

    // Another open of the file stands for the other copy: open-file-description
    // locks of two descriptors conflict even within one process.
    const int other = ::open(QFile::encodeName(FileName).constData(), O_RDWR);
    QVERIFY(other >= 0);
    struct flock lock = {};
    lock.l_type = held;
    lock.l_whence = SEEK_SET;
    QVERIFY(::fcntl(other, F_OFD_SETLK, &lock) == 0);

    detail::setLockWait(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const QByteArray report = runOperation(operation);
    const qint64 waited = clock.elapsed();
    detail::setLockWait(std::chrono::milliseconds(5000));
    ::close(other);

    if (held == F_RDLCK && Readers.contains(operation)) {
        QCOMPARE(report, QByteArray("ok"));
        QVERIFY2(waited < 300, QByteArray::number(waited).constData());
    } else {
        QCOMPARE(report, QByteArray("failed: another copy of Dialvane is writing to PrevCallers.dat"));
        QVERIFY2(waited >= 300 && waited < 3000, QByteArray::number(waited).constData());
    }
    QCOMPARE(readDataFile(), stored);
}

void TestRecordStore::appendWaitsForTheLockAndFollowsTheName_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("after");
    const QByteArray a = callBytes("a");
    const QByteArray b = callBytes("b");
    QTest::newRow("the other copy appends, then lets go")
        << QStringLiteral("append") << a + b + callBytes("new") + blankBytes();
    QTest::newRow("the other copy deletes all") << QStringLiteral("delete") << callBytes("new") + blankBytes();
    QTest::newRow("the other copy puts a new file in its place")
        << QStringLiteral("replace") << b + callBytes("new") + blankBytes();
}

void TestRecordStore::appendWaitsForTheLockAndFollowsTheName()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, after);
    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));

    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The other copy: takes the lock, lets the parent start its append,
        // and changes the file while that waits.
        ::close(ready[0]);
        const QByteArray name = QFile::encodeName(FileName);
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
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);

    QElapsedTimer clock;
    clock.start();
    const QByteArray report = appendReport(makeCall("new"));
    const qint64 waited = clock.elapsed();
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY2(report.startsWith("stored at "), report.constData());
    QVERIFY2(waited >= 200, QByteArray::number(waited).constData());
    QCOMPARE(readDataFile(), after);
}

namespace {

// The tag of a stored call: "<copy>-<number>" in the Company field.
QString tagOf(const QByteArray &record)
{
    return QString::fromLatin1(record.left(20)).trimmed();
}

CallRecord taggedCall(char copy, int number)
{
    CallRecord call = makeCall(QStringLiteral("c"));
    SetField(call, Field::Company, QStringLiteral("%1-%2").arg(QLatin1Char(copy)).arg(number));
    return call;
}

// Forks one child per piece of work, lets them start together, and collects
// what each reports.
QList<ChildOutcome> runTogether(const QList<std::function<QByteArray()>> &work)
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
std::function<QByteArray()> appender(char copy, int count)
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

} // namespace

void TestRecordStore::twoCopiesAppendAtOnce()
{
    constexpr int Each = 2000;
    QElapsedTimer clock;
    clock.start();
    const QList<ChildOutcome> outcomes = runTogether({appender('A', Each), appender('B', Each)});
    const qint64 took = clock.elapsed();
    QCOMPARE(outcomes.size(), 2);

    const QByteArray file = readDataFile();
    QCOMPARE(file.size() % RL, 0);
    const int records = static_cast<int>(file.size() / RL);
    QCOMPARE(file.right(RL), blankBytes());
    QHash<QString, int> positionOf;
    for (int i = 0; i + 1 < records; ++i) {
        const QByteArray record = file.mid(i * RL, RL);
        QVERIFY2(record != blankBytes(), qPrintable(QStringLiteral("blank record %1 in the middle").arg(i + 1)));
        const QString tag = tagOf(record);
        QVERIFY2(!positionOf.contains(tag), qPrintable(tag + QStringLiteral(" stored twice")));
        positionOf.insert(tag, i + 1);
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
    QCOMPARE(positionOf.size(), 2 * Each);
    QCOMPARE(records, 2 * Each + 1);
    qInfo("two copies: %d calls appended, %d stored, %d records, in %.2f s", appended, int(positionOf.size()),
          records, static_cast<double>(took) / 1000.0);
}

void TestRecordStore::writeBackRacesAnAppend()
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
            const CallRecord next = makeCall(i % 2 ? QStringLiteral("odd") : QStringLiteral("even"));
            WriteBack written = WriteBack::Unchanged;
            const Status status = WriteBackRecord(1, shown, next, written);
            if (!status)
                report += "failed: " + status.reason.toUtf8() + '\n';
            else if (written != WriteBack::Written)
                report += "not written\n";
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
    QCOMPARE(outcomes[1].report, QByteArray());

    QByteArray expected = callBytes(WriteBacks % 2 ? "even" : "odd");
    const QList<QByteArray> lines = outcomes[0].report.trimmed().split('\n');
    QCOMPARE(lines.size(), Calls);
    for (int i = 0; i < Calls; ++i) {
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

void TestRecordStore::deleteAllRacesAnAppend()
{
    constexpr int Calls = 1000;
    const auto deleter = [] {
        QByteArray report;
        for (int i = 0; i < 25; ++i) {
            ::usleep(10000);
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
        if (position == 1)
            first = i;
        else
            QCOMPARE(position, lines[i - 1].toInt() + 1);
    }
    // One more call shows whether a deletion came after the last append.
    AppendResult placed;
    QVERIFY(AppendCall(taggedCall('Z', 0), placed));
    QByteArray expected;
    if (placed.callPosition > 1) {
        for (int i = first; i < Calls; ++i)
            expected += encodeRecord(taggedCall('A', i));
        QCOMPARE(placed.callPosition, Calls - first + 1);
    }
    expected += encodeRecord(taggedCall('Z', 0)) + blankBytes();
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), expected.size());
    QCOMPARE(file, expected);
    qInfo("delete-all race: %d calls appended, %d deletions, %d calls in the file, in %.2f s", Calls,
          int(outcomes[1].report.count('\n')), placed.callPosition - 1, static_cast<double>(took) / 1000.0);
}

void TestRecordStore::everyFailingSystemCallLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("error");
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
    const Case cases[] = {
        {"append over the blank record", "AppendCall", a + blank, a + callBytes("new") + blank},
        {"append behind a partial call", "AppendCall", a + a.left(300),
         a + a.left(300) + QByteArray(RL - 300, ' ') + callBytes("new") + blank},
        {"append to a missing file", "AppendCall", QByteArray(), callBytes("new") + blank},
        {"put a record", "PutRecord", a + blank, callBytes("put") + blank},
        {"write back", "WriteBackRecord", a + blank, callBytes("back") + blank},
        {"delete all", "DeleteDataFile", a + blank, "<missing>"},
    };
    for (const Case &c : cases) {
        for (auto [error, label] : {std::pair{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EINTR, "EINTR"}}) {
            for (int bytesFirst : {0, 100}) {
                QTest::addRow("%s, %s after %d bytes", c.name, label, bytesFirst)
                    << c.operation << c.before << c.after << error << bytesFirst;
            }
        }
    }
}

void TestRecordStore::everyFailingSystemCallLeavesTheFileAsItWas()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, error);
    QFETCH(int, bytesFirst);

    // The operation's calls are counted once without a fault; then each in
    // turn fails. An interrupted call is taken again and must do no harm.
    const auto prepare = [&] {
        QFile::remove(FileName);
        return before.isEmpty() || writeDataFile(before);
    };
    QVERIFY(prepare());
    detail::armFault({1000, error, 0});
    QCOMPARE(runOperation(operation), QByteArray("ok"));
    const int calls = detail::systemCallsMade();
    QVERIFY(calls > 3);
    QCOMPARE(readDataFile(), after);

    for (int at = 0; at < calls; ++at) {
        QVERIFY(prepare());
        detail::armFault({at, error, std::size_t(bytesFirst)});
        const QByteArray report = runOperation(operation);
        const bool fired = detail::faultFired();
        detail::armFault({});
        QVERIFY(fired);
        const QByteArray file = readDataFile();
        const QByteArray where =
            operation.toLatin1() + " with call " + QByteArray::number(at) + " failing: " + report;
        if (report == "ok") {
            QVERIFY2(file == after, where.constData());
        } else {
            QVERIFY2(error != EINTR, where.constData());
            QVERIFY2(!report.contains("put back"), where.constData());
            // A file that an append was to create may stay behind, empty.
            QVERIFY2(file == before || (before.isEmpty() && file == "<missing>"), where.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestRecordStore)

#include "tst_record_store.moc"
