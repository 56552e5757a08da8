#include "code_page.h"
#include "data_file.h"
#include "phone_data.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <utility>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PhoneData::Field)

using namespace PhoneData;

namespace {

constexpr int RL = 830;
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
    {Field::Company, 0, 20},     {Field::Caller, 20, 20},     {Field::CallTime, 40, 10},
    {Field::CallDate, 50, 10},   {Field::Problem, 60, 250},   {Field::Response, 310, 250},
    {Field::Action, 560, 250},   {Field::TakenBy, 810, 20},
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
        bytes.replace(range.offset, qMin<int>(raw.size(), range.width), raw.left(range.width));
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
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

bool writeDataFile(const QByteArray &bytes)
{
    QFile file(FileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

enum class As { Self, Nobody };
constexpr int CannotDropPrivileges = 77;

struct ChildOutcome
{
    int exitCode = -1; // -1: the child did not exit normally
    QByteArray report;
};

// Runs work in a forked child and brings back what it reports. As::Nobody runs
// it as uid and gid 65534 with no supplementary groups (what setpriv
// --reuid=65534 --regid=65534 --clear-groups does), because root ignores file
// permissions. A file size limit, with SIGXFSZ ignored, makes writes past it
// fail with EFBIG, as a full disk would.
ChildOutcome runInChild(As as, rlim_t fileSizeLimit, const std::function<QByteArray()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        if (as == As::Nobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(CannotDropPrivileges);
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(CannotDropPrivileges);
        }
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

} // namespace

class tst_RecordStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void setFieldFitsTheWidth_data();
    void setFieldFitsTheWidth();
    void fieldTextStripsOnlySpaces_data();
    void fieldTextStripsOnlySpaces();
    void fieldsLandAtTheirBytes();
    void recordsInFileRoundsHalvesToEven_data();
    void recordsInFileRoundsHalvesToEven();

    void codePageEncodes_data();
    void codePageEncodes();
    void codePageKeepsNoStateBetweenCalls();
    void everyByteValueSurvivesReadAndWrite();

    void ensureDataFileCreatesAnEmptyFile();
    void dataFileLengthFailsOnMissingOrHugeFile();
    void getRecordBeyondTheEndGivesSpaces_data();
    void getRecordBeyondTheEndGivesSpaces();
    void getRecordOnMissingFileLeavesAnEmptyFile();
    void badPositionsFail();
    void putRecordRewritesOnlyItsOwnBytes();
    void deleteDataFile();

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

private:
    std::unique_ptr<TestSupport::WorkingDirectory> m_dir;
};

void tst_RecordStore::init()
{
    m_dir = std::make_unique<TestSupport::WorkingDirectory>();
    QVERIFY(m_dir->isValid());
}

void tst_RecordStore::cleanup()
{
    m_dir.reset();
}

void tst_RecordStore::setFieldFitsTheWidth_data()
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

void tst_RecordStore::setFieldFitsTheWidth()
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

void tst_RecordStore::fieldTextStripsOnlySpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");

    QTest::newRow("empty comes back empty") << QString() << QString();
    QTest::newRow("two spaces either side") << QStringLiteral("  word  ") << QStringLiteral("word");
    QTest::newRow("inner spaces stay") << QStringLiteral(" a  b ") << QStringLiteral("a  b");
    QTest::newRow("tab, line break and NUL at the ends stay")
        << QStringLiteral("\tword\r\n") + QChar(u'\0') << QStringLiteral("\tword\r\n") + QChar(u'\0');
    QTest::newRow("no-break space is not a space") << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("\u00a0x\u00a0");
}

void tst_RecordStore::fieldTextStripsOnlySpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, read);

    CallRecord record;
    SetField(record, Field::Caller, text);
    QCOMPARE(FieldText(record, Field::Caller), read);
}

void tst_RecordStore::fieldsLandAtTheirBytes()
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

void tst_RecordStore::recordsInFileRoundsHalvesToEven_data()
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

void tst_RecordStore::recordsInFileRoundsHalvesToEven()
{
    QFETCH(qint64, length);
    QFETCH(int, count);
    QCOMPARE(RecordsInFile(length), count);
}

void tst_RecordStore::codePageEncodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII") << QStringLiteral("Ace Ltd.") << QByteArray("Ace Ltd.");
    QTest::newRow("Latin-1 letters") << QStringLiteral("Müller Åse ÿ") << QByteArray("M\xfcller \xc5se \xff");
    QTest::newRow("the 0x80 block") << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                                     << QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e"
                                                   "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9e\x9f");
    QTest::newRow("Greek is one ? a letter") << QStringLiteral("Ωμέγα") << QByteArray("?????");
    QTest::newRow("CJK is one ? a character") << QStringLiteral("中文a") << QByteArray("??a");
    QTest::newRow("an emoji is two ?") << QStringLiteral("a😀b") << QByteArray("a??b");
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + u'x' << QByteArray("?x");
    QTest::newRow("high surrogate at the end") << u'x' + QString(QChar(0xd83d)) << QByteArray("x?");
    QTest::newRow("the substitute control stays itself") << QStringLiteral("\x1a") << QByteArray("\x1a");
    QTest::newRow("substitute control beside an unmappable one")
        << QStringLiteral("\x1a\u0100") << QByteArray("\x1a?");
    QTest::newRow("NUL") << QString(QChar(u'\0')) << QByteArray(1, '\0');
}

void tst_RecordStore::codePageEncodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(CodePage::encode(text), bytes);
}

void tst_RecordStore::codePageKeepsNoStateBetweenCalls()
{
    // Half a surrogate pair in one call and the other half in the next are
    // two unrepresentable units, not one emoji.
    QCOMPARE(CodePage::encode(QString(QChar(0xd83d))), QByteArray("?"));
    QCOMPARE(CodePage::encode(QChar(0xde00) + QStringLiteral("b")), QByteArray("?b"));
    // An unmappable character does not spoil the texts after it.
    QCOMPARE(CodePage::encode(QStringLiteral("Ā")), QByteArray("?"));
    QCOMPARE(CodePage::encode(QStringLiteral("plain €")), QByteArray("plain \x80"));
    QCOMPARE(CodePage::encode(QStringLiteral("Ā\x1a")), QByteArray("?\x1a"));
}

void tst_RecordStore::everyByteValueSurvivesReadAndWrite()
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

void tst_RecordStore::ensureDataFileCreatesAnEmptyFile()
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

void tst_RecordStore::dataFileLengthFailsOnMissingOrHugeFile()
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

void tst_RecordStore::getRecordBeyondTheEndGivesSpaces_data()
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

void tst_RecordStore::getRecordBeyondTheEndGivesSpaces()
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

void tst_RecordStore::getRecordOnMissingFileLeavesAnEmptyFile()
{
    CallRecord record = makeCall("junk");
    QVERIFY(GetRecord(1, record));
    QVERIFY(record.isBlank());
    QCOMPARE(readDataFile(), QByteArray());
}

void tst_RecordStore::badPositionsFail()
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

void tst_RecordStore::putRecordRewritesOnlyItsOwnBytes()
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

void tst_RecordStore::deleteDataFile()
{
    Status status = DeleteDataFile();
    QVERIFY(!status);
    QVERIFY(!status.reason.isEmpty());

    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));
    QVERIFY(DeleteDataFile());
    QVERIFY(!QFile::exists(FileName));
}

void tst_RecordStore::appendBuildsTheFileCallByCall()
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

void tst_RecordStore::appendStoresTextByTheRules()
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
                       {Field::Response, "ok ?? \x80" "5"},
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

void tst_RecordStore::appendOnDamagedFiles_data()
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

void tst_RecordStore::appendOnDamagedFiles()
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

void tst_RecordStore::writeProtectedFile()
{
    const QByteArray stored = callBytes("a") + callBytes("b") + blankBytes();
    QVERIFY(writeDataFile(stored));
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0444) == 0);

    ChildOutcome outcome = runInChild(As::Nobody, RLIM_INFINITY, [] {
        CallRecord shown;
        QByteArray report = GetRecord(2, shown) && shown == makeCall("b") ? "read; " : "not read; ";
        report += PutRecord(1, makeCall("x")) ? "put; " : "not put; ";
        return report + appendReport(makeCall("new"));
    });
    if (outcome.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.report.startsWith("read; not put; failed: ") && outcome.report.size() > 23,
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

void tst_RecordStore::readOnlyWorkingDirectory()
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

void tst_RecordStore::fullDiskUndoesTheAppend_data()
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
    QTest::newRow("no trailing blank, the blank record half written")
        << a << qint64(2 * RL + 400) << a + n + blank;
    QTest::newRow("partial record that cannot be padded")
        << a + QByteArray(300, ' ') << qint64(RL + 300) << a + n + blank;
    QTest::newRow("padded, then the call behind a partial call fails")
        << a + b.left(500) << qint64(2 * RL) << a + b.left(500) + QByteArray(RL - 500, ' ') + n + blank;
}

void tst_RecordStore::fullDiskUndoesTheAppend()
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

void tst_RecordStore::writeCutShortLeavesTheFileAsItWas_data()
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

void tst_RecordStore::writeCutShortLeavesTheFileAsItWas()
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

QTEST_GUILESS_MAIN(tst_RecordStore)

#include "tst_record_store.moc"
