// SPDX-License-Identifier: MIT
// The records themselves: the layout, the count, reading, writing back, appending.
#include "store_fixture.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace StoreTest;

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    // A failure here keeps Qt Test from running any case, so none can run against the user's real
    // home.
    void initTestCase() { QVERIFY(m_fixture.initTestCase()); }
    // Runs before each row of a data-driven case, not just once per case, so a row never sees the
    // file an earlier row left.
    void init() { QVERIFY(m_fixture.init()); }
    // Qt Test calls this after a failed case as well, so the working folder is released either
    // way.
    void cleanup() { m_fixture.cleanup(); }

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
    void readInParallelTakesEachPieceOnce_data();
    void readInParallelTakesEachPieceOnce();
    void readInParallelThrowsOnceJoined();
    void readAtGivesWhatTheFileHolds_data();
    void readAtGivesWhatTheFileHolds();
    void readInPiecesRefusesWhatItCannotRead_data();
    void readInPiecesRefusesWhatItCannotRead();
    void getRecordBeyondTheEndGivesSpaces_data();
    void getRecordBeyondTheEndGivesSpaces();
    void getRecordOnMissingFileLeavesAnEmptyFile();
    void badPositionsFail();
    void writeBackRewritesOnlyItsOwnBytes();
    void appendBuildsTheFileCallByCall();
    void appendStoresTextByTheRules();
    void appendOnDamagedFiles_data();
    void appendOnDamagedFiles();
    void appendThatWouldPassTheLengthLimitFails_data();
    void appendThatWouldPassTheLengthLimitFails();

private:
    // Lives as long as the suite: the temporary home is shared by all cases, while the working
    // folder inside it is replaced for each.
    Fixture m_fixture;
};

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
    // The text is 3 + 2 + 3 = 8 characters, as CR and LF count one each, which leaves 242 of the
    // 250 for padding.
    QTest::newRow("two lines keep CR LF between them")
        << Field::Problem << QStringLiteral("one\r\ntwo") << QStringLiteral("one\r\ntwo") + QString(242, u' ');
    QTest::newRow("300 characters keep the first 250")
        << Field::Problem << QString(250, u'p') + QString(50, u'q') << QString(250, u'p');
    // The text has 12 characters with its CR and LF, so a width of 10 drops the final 9 and X.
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
    // A record nobody has filled in already holds spaces at full width in each field, and setting
    // one field must leave the other seven that way.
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
    // Stored in Caller these 8 characters are followed by 12 spaces of padding. Stripping must
    // take those 12 and stop at the NUL.
    QTest::newRow("tab, line break and NUL at the ends stay")
        << QStringLiteral("\tword\r\n") + QChar(u'\0') << QStringLiteral("\tword\r\n") + QChar(u'\0');
    // QString::trimmed() would remove U+00A0, and the tab and line break of the row above, so
    // reading a field can't be built on it.
    QTest::newRow("no-break space is not a space")
        << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("\u00a0x\u00a0");
}

void TestRecordStore::fieldTextStripsOnlySpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, read);

    CallRecord record;
    // Goes through SetField so the text is padded to 20 first. Reading must remove that padding
    // together with the spaces typed around the word.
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
        // Five characters more than fit: if a field weren't cut to its width, it would push its
        // letter into the next field's range.
        SetField(record, range.field, QString(range.width + 5, QChar(letter)));
        expected.append(QByteArray(range.width, letter));
        // Compares the store's own offsets and widths with the handwritten table, which is the one
        // place where the two meet directly.
        QCOMPARE(fieldOffset(range.field), range.offset);
        QCOMPARE(fieldWidth(range.field), range.width);
        ++letter;
    }
    // The widths add up to a whole record, so the table has neither gap nor overlap as long as the
    // offsets match too.
    QCOMPARE(expected.size(), RL);
    QCOMPARE(encodeRecord(record), expected);
    QCOMPARE(decodeRecord(expected), record);

    // Record 3's TakenBy sits at 2 * 830 + 810.
    QVERIFY(writeDataFile(blankBytes() + blankBytes() + blankBytes()));
    // Starts as Unchanged, so Written below can only come from the call.
    WriteBack written = WriteBack::Unchanged;
    // The second argument holds the bytes that record 3 has in the file at this moment; the other
    // calls here that succeed pass the current bytes too.
    QVERIFY(WriteBackRecord(3, blankBytes(), record, written));
    QCOMPARE(written, WriteBack::Written);
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), 3 * RL);
    // Byte 2 * 830 + 810 = 2470 starts the last field, which got the eighth letter, h.
    QCOMPARE(file.mid(2 * RL + 810, 20), QByteArray(20, 'h'));
    QCOMPARE(file.left(2 * RL), blankBytes() + blankBytes());
}

void TestRecordStore::recordsInFileRoundsHalvesToEven_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("count");

    QTest::newRow("empty file") << qint64(0) << 0;
    QTest::newRow("1 record") << qint64(RL) << 1;
    QTest::newRow("2 records") << qint64(2 * RL) << 2;
    QTest::newRow("4 records") << qint64(4 * RL) << 4;
    // 415 / 830 is exactly 0.5, and the even neighbour is 0. Rounding halves up would give 1.
    QTest::newRow("half a record rounds to 0") << qint64(415) << 0;
    // 1244 / 830 is just under 1.5, so this is ordinary rounding down; one byte more makes the tie
    // of the next row.
    QTest::newRow("one and a half less one byte") << qint64(1244) << 1;
    QTest::newRow("exactly one and a half goes to 2") << qint64(1245) << 2;
    // 2075 / 830 is exactly 2.5 and goes down to 2, while 1.5 above goes up to 2: the even number
    // wins in both directions.
    QTest::newRow("exactly two and a half goes to 2") << qint64(2075) << 2;
    // 2,587,329 records take 2,147,483,070 bytes. The 577 left over are more than half a record,
    // so the count goes up to 2,587,330.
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
    // The cycle runs three times and 62 bytes into a fourth, so NUL, CR, LF and the bytes from
    // 0x80 up all land inside fields.
    for (int i = 0; i < RL; ++i)
        all[i] = static_cast<char>(i % 256);
    QVERIFY(writeDataFile(all + blankBytes()));

    CallRecord record;
    QVERIFY(GetRecord(1, record));
    // A NUL must not end a field early: the first byte of Company is one, and the field still has
    // to come back 20 characters long.
    for (Field field : AllFields)
        QCOMPARE(record[field].size(), rangeOf(field).width);
    QCOMPARE(record.Company.at(1), QChar(0x0001));
    // 0x81 has no character in Windows-1252. It decodes to the control character of the same
    // number, which lets it be written back as the same byte instead of being lost.
    QCOMPARE(CodePage::decode("\x80\x81\x9f", 3), QStringLiteral("€\u0081Ÿ"));

    WriteBack written = WriteBack::Unchanged;
    // Writes what was read from record 1 into record 2, so any byte changed by decoding or
    // encoding shows up in the comparison with the original.
    QVERIFY(WriteBackRecord(2, blankBytes(), record, written));
    QCOMPARE(written, WriteBack::Written);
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
    // DataFileLength fails on a missing file, as the next case checks, so success here also shows
    // that the file was created.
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
    // Asking for the length must not create the file, unlike GetRecord, which leaves an empty one
    // behind.
    QVERIFY(!QFile::exists(FileName));

    // A sparse file one byte past the signed 32-bit range.
    QVERIFY(writeDataFile(QByteArray()));
    // Extending with truncate leaves a hole, so the 2 GiB take up next to no disk space.
    QVERIFY(::truncate(QFile::encodeName(FileName).constData(), off_t(2147483648LL)) == 0);
    status = DataFileLength(length);
    QVERIFY(!status);
    QVERIFY(!status.reason.isEmpty());

    // One byte less is 2^31 - 1, which still fits the signed 32-bit result: the limit itself is
    // allowed.
    QVERIFY(::truncate(QFile::encodeName(FileName).constData(), off_t(2147483647LL)) == 0);
    QVERIFY(DataFileLength(length));
    QCOMPARE(length, 2147483647);
}

// One piece as the reader got it.
struct Piece
{
    // Counted in bytes from the start of the file, not in records.
    std::int64_t offset = 0;
    QByteArray bytes;
};

void TestRecordStore::readInPiecesJoinsToTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("stopAfter"); // pieces taken before consume says stop; -1: all

    // The i / 830 term breaks the 256-byte period that i * 131 alone would have: bytes 0 and 256
    // are both 0, but byte 1024, in the second record, is 1. Data taken from the wrong place is
    // then likely to differ.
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
    // The tail of 5 * 830 + 17 = 4,167 bytes makes the last piece both short and no multiple of a
    // record.
    QTest::newRow("three pieces and a partial record") << pattern(3 * piece + 5 * RL + 17) << -1;
    QTest::newRow("stopped after the first of three pieces") << pattern(3 * piece) << 1;
    // Two full pieces and 3 bytes make three pieces, so consume says stop exactly where the file
    // ends anyway.
    QTest::newRow("stopped at the last piece") << pattern(2 * piece + 3) << 3;
}

void TestRecordStore::readInPiecesJoinsToTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(int, stopAfter);
    QVERIFY(writeDataFile(file));

    QList<Piece> pieces;
    std::int64_t length = -1;
    // Notes what the output argument holds when consume is first called. The reader must set
    // length before it hands out data, so that a caller can prepare for the whole size.
    std::int64_t lengthAtFirstPiece = -1;
    const Status status = ReadDataFileInPieces(
        [&](const char *data, std::size_t size, std::int64_t offset) {
            if (pieces.isEmpty())
                lengthAtFirstPiece = length;
            // The QByteArray takes a copy, so the piece stays valid whatever the reader does with
            // its buffer after consume returns.
            pieces.append({offset, QByteArray(data, qsizetype(size))});
            // With stopAfter 1 the first call finds one piece in the list, 1 < 1 is false, and
            // reading ends there.
            return stopAfter < 0 || pieces.size() < stopAfter;
        },
        length);
    QVERIFY2(status, qPrintable(status.reason));
    // Stopping early is no failure: the status is ok, the error is 0, and length still gives the
    // size of the whole file.
    QCOMPARE(status.error, 0);
    QCOMPARE(length, std::int64_t(file.size()));
    if (!file.isEmpty())
        QCOMPARE(lengthAtFirstPiece, length);

    // Division rounded up: an empty file gives 0 pieces, exactly one piece gives 1, and one byte
    // more gives 2.
    const qsizetype wholePieces = (file.size() + qsizetype(DataFilePieceSize) - 1) / qsizetype(DataFilePieceSize);
    QCOMPARE(pieces.size(), stopAfter < 0 ? wholePieces : std::min<qsizetype>(stopAfter, wholePieces));
    QByteArray joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Each offset must equal the bytes joined so far, which rules out gaps, overlaps and
        // pieces out of order.
        QCOMPARE(pieces[i].offset, std::int64_t(joined.size()));
        QVERIFY(pieces[i].bytes.size() <= qsizetype(DataFilePieceSize));
        QVERIFY(pieces[i].bytes.size() > 0);
        // Only the file's last piece may end in a partial record.
        if (pieces[i].offset + pieces[i].bytes.size() < file.size())
            QCOMPARE(pieces[i].bytes.size() % RL, qsizetype(0));
        joined += pieces[i].bytes;
    }
    // When consume stopped early, what was read must still be a true beginning of the file.
    QCOMPARE(joined, file.left(joined.size()));
    if (stopAfter < 0)
        QCOMPARE(joined.size(), file.size());
    // With a piece size that is a multiple of 830, each piece starts at a record boundary, so a
    // consumer never has to join a record from two pieces.
    QVERIFY(DataFilePieceSize <= (std::size_t{1} << 20) && DataFilePieceSize % RL == 0);
    QCOMPARE(readDataFile(), file);
}

void TestRecordStore::readInParallelTakesEachPieceOnce_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qsizetype>("cutTo"); // another program cuts the file to this once the lock is taken; -1: no
    QTest::addColumn<bool>("stopFirst");  // consume says stop at the first piece

    const qsizetype piece = qsizetype(DataFilePieceSize);
    const qsizetype many = 7 * piece + 5 * RL + 17;
    QTest::newRow("an empty file") << qsizetype(0) << 4 << qsizetype(-1) << false;
    QTest::newRow("less than a record") << qsizetype(100) << 4 << qsizetype(-1) << false;
    QTest::newRow("exactly one piece") << piece << 4 << qsizetype(-1) << false;
    QTest::newRow("eight pieces, one thread") << many << 1 << qsizetype(-1) << false;
    QTest::newRow("eight pieces, three threads") << many << 3 << qsizetype(-1) << false;
    // The file then ends 100 bytes into the third piece, so the reader finds less than the length
    // it started from.
    QTest::newRow("cut in its third piece") << many << 4 << 2 * piece + 100 << false;
    // Losing the whole content after the start still counts as a successful read, with length 0
    // and no piece.
    QTest::newRow("cut to nothing") << many << 4 << qsizetype(0) << false;
    QTest::newRow("stopped at the first piece") << many << 4 << qsizetype(-1) << true;
}

void TestRecordStore::readInParallelTakesEachPieceOnce()
{
    QFETCH(qsizetype, size);
    QFETCH(int, threads);
    QFETCH(qsizetype, cutTo);
    QFETCH(bool, stopFirst);
    QByteArray file(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        file[i] = char((i * 131 + i / 830) & 0xff);
    QVERIFY(writeDataFile(file));

    // Consume runs on several threads at once, and neither the list nor the set can take
    // concurrent changes.
    std::mutex taken;
    QList<Piece> pieces;
    QSet<Qt::HANDLE> readers;
    std::int64_t length = -1;
    std::int64_t lengthAtStart = -1;
    const Status status = ReadDataFileInParallel(
        [&](std::int64_t atStart) {
            // The file is cut in here, after the reader has learned its length. The case can then
            // tell the two lengths apart: this one is the size before the cut, and the output
            // argument ends up as the size after it.
            lengthAtStart = atStart;
            return cutTo < 0 || QFile::resize(FileName, cutTo);
        },
        [&](const char *data, std::size_t bytes, std::int64_t offset) {
            const std::lock_guard<std::mutex> guard(taken);
            pieces.append({offset, QByteArray(data, qsizetype(bytes))});
            readers.insert(QThread::currentThreadId());
            return !stopFirst;
        },
        length, threads);
    QVERIFY2(status, qPrintable(status.reason));
    QCOMPARE(lengthAtStart, std::int64_t(size));
    // Where the file really ends once the read is over; the expectations below use this instead of
    // the size first written.
    const qsizetype end = cutTo < 0 ? size : cutTo;
    QCOMPARE(length, std::int64_t(end));
    // Only an upper bound, since one quick thread may take several pieces and leave another with
    // none.
    QVERIFY(readers.size() <= std::max(threads, 1));

    // The threads hand over their pieces in no fixed order, so they are put in file order before
    // the offsets are checked.
    std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.offset < b.offset; });
    if (stopFirst) {
        // Each other thread ends with the piece it has in hand.
        QVERIFY(!pieces.isEmpty() && pieces.size() <= threads);
        // The few pieces in hand at a stop need not be neighbours, so the check for gaps below
        // can't apply to them.
        return;
    }
    // The pieces join to the file as far as it went, each once, whole
    // records but for the file's last.
    QByteArray joined;
    for (const Piece &p : std::as_const(pieces)) {
        QCOMPARE(p.offset, std::int64_t(joined.size()));
        QVERIFY(p.bytes.size() > 0 && p.bytes.size() <= qsizetype(DataFilePieceSize));
        // After the cut to 2 pieces and 100 bytes, only the piece ending at that point may be a
        // partial record.
        if (p.offset + p.bytes.size() < end)
            QCOMPARE(p.bytes.size() % RL, qsizetype(0));
        joined += p.bytes;
    }
    QCOMPARE(joined, file.left(end));
}

// A consumer that throws, on whichever thread has the piece, stops the read:
// the exception comes out of the call only once no other consumer runs.
void TestRecordStore::readInParallelThrowsOnceJoined()
{
    const qsizetype piece = qsizetype(DataFilePieceSize);
    QVERIFY(writeDataFile(QByteArray(8 * piece, 'x')));
    std::atomic<int> running{0};
    std::int64_t length = -1;
    bool thrown = false;
    const auto consume = [&](const char *, std::size_t, std::int64_t offset) {
        ++running;
        const auto done = qScopeGuard([&] { --running; });
        if (offset == 3 * piece)
            throw std::runtime_error("no memory");
        // Long enough to be still at it, were it not waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    };
    const auto start = [](std::int64_t) { return true; };
    try {
        ReadDataFileInParallel(start, consume, length, 4);
    } catch (const std::runtime_error &error) {
        thrown = QByteArray(error.what()) == "no memory";
        QCOMPARE(running.load(), 0);
    }
    QVERIFY(thrown);
}

void TestRecordStore::readInPiecesRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a missing file is not created")
        << QStringLiteral("missing") << ENOENT << QStringLiteral("Cannot open");
    // An ordinary open for reading waits until a writer comes, so the reader has to recognise a
    // pipe without getting stuck on it.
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
    // The child runs as another user and needs access to this folder. As that user may also create
    // files here, the missing row shows that the reader leaves the file uncreated by itself, not
    // for want of permission.
    QVERIFY(::chmod(".", 0777) == 0);
    if (kind == QLatin1String("pipe"))
        QVERIFY(::mkfifo(name.constData(), 0666) == 0);
    else if (kind == QLatin1String("device"))
        QVERIFY2(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0, std::strerror(errno));
    else if (kind == QLatin1String("folder"))
        QVERIFY(::mkdir(name.constData(), 0777) == 0);
    else if (kind == QLatin1String("unreadable"))
        QVERIFY(writeDataFile(callBytes("a")) && ::chmod(name.constData(), 0200) == 0);
    // stateOf looks at the entry with lstat and opens only regular files, so it can't block on the
    // pipe either.
    const FileState before = stateOf(FileName);

    // As the unprivileged user, so that the unreadable file is really so;
    // a read that blocks ends the child at the alarm.
    const ChildOutcome child = runInChild(As::Nobody, RLIM_INFINITY, [] {
        ::alarm(10);
        // Counts the calls of consume: a refused file must not yield even one piece.
        int pieces = 0;
        std::int64_t length = -1;
        const Status status = ReadDataFileInPieces(
            [&](const char *, std::size_t, std::int64_t) {
                ++pieces;
                return true;
            },
            length);
        // The checks can't be made in the forked child, whose failures the test run wouldn't see.
        // It sends one line instead: ok, error number, piece count and reason, separated by
        // spaces.
        return QByteArray::number(status.ok) + ' ' + QByteArray::number(status.error) + ' '
               + QByteArray::number(pieces) + ' ' + status.reason.toUtf8();
    });
    if (child.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    // A child ended by the alarm didn't exit normally, so its exit code stays at -1.
    QVERIFY2(child.exitCode == 0, "the read blocked on the file");
    // A missing file must report 0 for not ok, then ENOENT, then 0 pieces, with the reason text
    // after them.
    QVERIFY2(child.report.startsWith("0 " + QByteArray::number(error) + " 0 "), child.report.constData());
    QVERIFY2(child.report.contains(reason.toUtf8()), child.report.constData());
    QVERIFY(stateOf(FileName) == before);
}

void TestRecordStore::readAtGivesWhatTheFileHolds_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("read");
    const QByteArray file = callBytes("a") + callBytes("b") + QByteArray(100, 'x');
    QTest::newRow("the second record") << qint64(RL) << int(RL) << callBytes("b");
    QTest::newRow("to the end and past it") << qint64(RL) << int(2 * RL) << callBytes("b") + QByteArray(100, 'x');
    QTest::newRow("at the end") << qint64(file.size()) << int(RL) << QByteArray();
    QTest::newRow("wholly past the end") << qint64(10 * RL) << int(RL) << QByteArray();
}

void TestRecordStore::readAtGivesWhatTheFileHolds()
{
    QFETCH(qint64, offset);
    QFETCH(int, size);
    QFETCH(QByteArray, read);
    const QByteArray file = callBytes("a") + callBytes("b") + QByteArray(100, 'x');
    QVERIFY(writeDataFile(file));
    QByteArray bytes(size, '?');
    std::size_t got = 99;
    const Status status = ReadDataFileAt(offset, bytes, got);
    QVERIFY2(status, qPrintable(status.reason));
    QCOMPARE(bytes.left(qsizetype(got)), read);
    QCOMPARE(readDataFile(), file);

    // A missing file fails, and is not made.
    QVERIFY(QFile::remove(FileName));
    QVERIFY(!ReadDataFileAt(0, bytes, got));
    QCOMPARE(got, std::size_t(0));
    QVERIFY(!QFile::exists(FileName));
}

void TestRecordStore::getRecordBeyondTheEndGivesSpaces_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("record 1 of an empty file") << QByteArray() << 1 << blankBytes();
    QTest::newRow("a record wholly past the end") << callBytes("a") + blankBytes() << 5 << blankBytes();
    // 100 bytes of record 2 exist. They are kept, and the other 730 are filled with spaces.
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
    // Starts with text in each field, so the spaces expected below must come from the read.
    CallRecord record = makeCall("junk");
    QVERIFY(GetRecord(position, record));
    QCOMPARE(encodeRecord(record), read);
    // Reading past the end must not lengthen the file to reach the record.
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
    // Positions count from 1 and record p starts at (p - 1) * 830, so 0 and -1 would mean offsets
    // of -830 and -1660.
    for (std::int32_t position : {0, -1}) {
        const Status read = GetRecord(position, record);
        QVERIFY(!read);
        QVERIFY(!read.reason.isEmpty());
        WriteBack outcome = WriteBack::Unchanged;
        // The bytes passed match the one record in the file, so the refusal is due to the position
        // alone.
        const Status written = WriteBackRecord(position, callBytes("a"), makeCall("b"), outcome);
        QVERIFY(!written);
        QVERIFY(!written.reason.isEmpty());
    }
    QCOMPARE(readDataFile(), callBytes("a"));
}

void TestRecordStore::writeBackRewritesOnlyItsOwnBytes()
{
    QVERIFY(writeDataFile(callBytes("a") + callBytes("b") + callBytes("c") + blankBytes()));
    WriteBack written = WriteBack::Unchanged;
    QVERIFY(WriteBackRecord(2, callBytes("b"), makeCall("B"), written));
    QCOMPARE(written, WriteBack::Written);
    // Only bytes 830 to 1659 may change; the neighbours and the trailing blank record stay as they
    // were.
    QCOMPARE(readDataFile(), callBytes("a") + callBytes("B") + callBytes("c") + blankBytes());

    // A record filled in by hand, fields too long and too short, still keeps the layout.
    CallRecord byHand;
    // Assigned directly, without SetField, so nothing has fitted these texts yet. If they were
    // written as they are, 30 characters in Company would shift all later fields by 10 bytes.
    byHand.Company = QString(30, u'c');
    byHand.Caller = QStringLiteral("x");
    byHand.TakenBy.clear();
    QVERIFY(WriteBackRecord(4, blankBytes(), byHand, written));
    const QByteArray file = readDataFile();
    QCOMPARE(file.size(), 4 * RL);
    QCOMPARE(file.mid(3 * RL), recordBytes({{Field::Company, QByteArray(20, 'c')}, {Field::Caller, "x"}}));
}

void TestRecordStore::appendBuildsTheFileCallByCall()
{
    AppendResult placed;
    // There is no data file yet: the first append creates it and writes the call followed by a
    // blank record.
    QVERIFY(AppendCall(makeCall("one"), placed));
    QCOMPARE(placed.callPosition, 1);
    QCOMPARE(placed.blankPosition, 2);
    QCOMPARE(readDataFile(), callBytes("one") + blankBytes());

    // The call takes the place of the blank record at 2, and a new blank one follows at 3. A file
    // of n calls built this way holds n + 1 records.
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
    // Mixes a character the code page lacks with one it has: the euro sign is 0x80 there and must
    // survive.
    SetField(foreign, Field::Response, QStringLiteral("ok 👍 €5"));
    SetField(foreign, Field::TakenBy, QStringLiteral("Zoë"));

    CallRecord empty;
    ClearRecord(empty);

    AppendResult placed;
    // The order fixes the positions: the text with line breaks becomes record 2 and the foreign
    // text record 3, which are read back below.
    for (const CallRecord *call : {&longText, &lines, &foreign, &empty})
        QVERIFY(AppendCall(*call, placed));
    QCOMPARE(placed.callPosition, 4);

    // Characters outside the code page become one question mark per UTF-16 unit, so the emoji, a
    // surrogate pair, gives two. The literal is split after \x80 because a hex escape would take
    // in the 5 that follows. The appended empty call keeps a record of its own, hence two blank
    // records at the end.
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
    // The replaced characters are gone for good and come back as question marks; only those the
    // code page has are restored.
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
    // Fills a partial record with spaces to 830 bytes: the 500 bytes kept of b get 330 more.
    auto padded = [](const QByteArray &part) { return part + QByteArray(RL - part.size(), ' '); };

    QTest::newRow("empty file") << QByteArray() << 1 << n + blank;
    QTest::newRow("well formed: the blank record is overwritten") << a + b + blank << 3 << a + b + n + blank;
    QTest::newRow("no trailing blank: the call goes behind the last call") << a + b << 3 << a + b + n + blank;
    QTest::newRow("only a stored call") << a << 2 << a + n + blank;
    // The 415 spaces count as a blank record cut short, not as a call, so the new call goes to
    // position 2 and not behind them.
    QTest::newRow("partial blank record is padded and overwritten") << a + QByteArray(415, ' ') << 2 << a + n + blank;
    QTest::newRow("only part of a blank record") << QByteArray(100, ' ') << 1 << n + blank;
    QTest::newRow("partial call is padded, kept, and the call goes behind it")
        << a + b.left(500) << 3 << a + padded(b.left(500)) + n + blank;
    // The 1,760 bytes are padded to three records, and the call becomes the fourth. RecordsInFile
    // would round 2.12 down to 2, and placing the call by that count would overwrite the stray
    // bytes.
    QTest::newRow("stray bytes behind the blank record are kept")
        << a + blank + QByteArray(100, 'x') << 4 << a + blank + padded(QByteArray(100, 'x')) + n + blank;
    QTest::newRow("a few bytes under a whole file") << a + blank.left(RL - 1) << 2 << a + n + blank;
    // The record ends in the padding of TakenBy, so the missing byte was a space and padding
    // restores it exactly. It has text, so the call goes behind it.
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
    // Comparing sizes first makes a wrong number of records plain before the contents are
    // compared.
    QCOMPARE(file.size(), after.size());
    QCOMPARE(file, after);
}

void TestRecordStore::appendThatWouldPassTheLengthLimitFails_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("blankAtTheEnd");
    QTest::addColumn<bool>("fits");

    // 2,587,330 records of 830 bytes are 2,147,483,900 bytes: past 2^31 - 1.
    QTest::newRow("a damaged last record: the call and its blank record would pass the limit")
        << qint64(2147483647 - 1000) << false << false;
    // The blank record at 2,587,329 could take the call, but the new blank one would end at
    // 2,147,483,900.
    QTest::newRow("over the blank record, the new blank record would pass the limit")
        << qint64(2587329) * RL << true << false;
    // The call replaces the blank record at 2,587,328, and the new blank one ends at
    // 2,147,483,070, which is 577 bytes under the limit.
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
    // truncate needs an existing file, so an empty one is written first.
    QVERIFY(writeDataFile(QByteArray()));
    QVERIFY(::truncate(name.constData(), off_t(length)) == 0);
    if (blankAtTheEnd) {
        // The inner block closes the file, and so flushes the spaces, before the append reads it.
        QFile file(FileName);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(length - RL) && file.write(blankBytes()) == RL);
    }
    // Reads only the last two records, as the whole file of about 2 GiB would be too much to load
    // and compare.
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
        // The file grows by one record, not two, because the call takes the place of the blank
        // one.
        QCOMPARE(size, length + RL);
        QCOMPARE(tail(), callBytes("new") + blankBytes());
        return;
    }
    QVERIFY(!status);
    QVERIFY2(status.reason.contains(QLatin1String("2147483647")), qPrintable(status.reason));
    // A refused append must leave no trace. In the row with the damaged last record that includes
    // the padding, which would still have fitted under the limit by itself.
    QCOMPARE(size, length);
    QCOMPARE(tail(), tailBefore);
    WriteBack written = WriteBack::Unchanged;
    // Record 2,587,331 would start at 2,147,483,900, already past the limit, so writing back there
    // must fail without lengthening the file.
    QVERIFY(!WriteBackRecord(2587331, blankBytes(), makeCall("new"), written));
    QCOMPARE(QFileInfo(FileName).size(), length);
}

// The guiless main creates a QCoreApplication, so the suite runs without a display.
QTEST_GUILESS_MAIN(TestRecordStore)

#include "tst_record_store.moc"
