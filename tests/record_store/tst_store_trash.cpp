// SPDX-License-Identifier: MIT
// Delete all: the move into the desktop's trash, or the deletion where none can take it.
#include "store_fixture.h"

#include "trash.h"

#include <sys/mount.h>

using namespace StoreTest;

namespace {

// Where a deletion happens, each place hostile to the trash in its own way.
enum class Place {
    NonUtf8Folder,
    NewlineInFolder,
    PercentInFolder,
    // A relative value is ignored in favour of the default under HOME, so the file still ends up
    // in a trash.
    RelativeDataHome,
    DataHomeIsAFile,
    DataHomeUnwritable,
    // Takes effect only with XDG_DATA_HOME unset, since the data home is then derived from HOME.
    HomeUnwritable,
    TrashLinkToWorldWritable,
    TrashLinkToPrivateFolder,
    // Breaks the write of the information file that goes with the trashed file. The trash itself
    // is usable, so this is a failure and no reason to delete.
    FullDiskForTheInfo,
    // The file may be written, but its name can be neither moved nor removed while the folder is
    // read-only.
    WriteProtectedFolder,
    TwoInARow,
};
// What Delete all does there: moves the file into the trash, deletes it
// where no trash can take it, or fails and keeps it.
enum class Outcome { Trashed, Deleted, Kept };

// A shared folder at the top of another file system, as root sets it up.
enum class TopTrash { None, StickyShared, SharedWithoutSticky, SharedUidOfAnother, OwnIsALink, OwnIsOpenToOthers };

} // namespace

// addColumn and QFETCH carry these enums through Qt's metatype system. The macro has to stand at
// global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(TopTrash)

class TestStoreTrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fixture.initTestCase()); }
    // Runs before each data row. Rows of one function create the same folders, links and file
    // names, so each relies on starting in a clean working folder.
    void init() { QVERIFY(m_fixture.init()); }
    void cleanup() { m_fixture.cleanup(); }

    void deleteDataFile();
    void deleteAllMovesTheFileToTheTrash_data();
    void deleteAllMovesTheFileToTheTrash();
    void deleteAllWhereTheTrashCannotTakeIt_data();
    void deleteAllWhereTheTrashCannotTakeIt();
    void writeProtectedFileIsNotTrashed();
    void trashInfoEncodesThePathAsBytes_data();
    void trashInfoEncodesThePathAsBytes();
    void hostilePlacesForTheTrash_data();
    void hostilePlacesForTheTrash();
    void anotherFileSystemUsesItsOwnTrash_data();
    void anotherFileSystemUsesItsOwnTrash();

private:
    Fixture m_fixture;
};

// Deleting a file that does not exist is a failure with a reason, not a silent success.
void TestStoreTrash::deleteDataFile()
{
    Status status = DeleteDataFile();
    QVERIFY(!status);
    QVERIFY(!status.reason.isEmpty());

    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));
    QVERIFY(DeleteDataFile());
    QVERIFY(!QFile::exists(FileName));
}

void TestStoreTrash::deleteAllMovesTheFileToTheTrash_data()
{
    QTest::addColumn<QString>("folder");   // of the data file, in the working folder; empty: that folder
    QTest::addColumn<QString>("dataHome"); // under the suite's home; empty: the usual one
    QTest::addColumn<QList<QByteArray>>("deleted");

    const QByteArray a = callBytes("a") + blankBytes();
    const QByteArray bc = callBytes("b") + callBytes("c") + blankBytes();
    QTest::newRow("one call log") << QString() << QString() << QList<QByteArray>{a};
    // Both files have the same name when they are deleted, so the trash must find a second name
    // instead of replacing the first entry.
    QTest::newRow("two deletes in a row keep both") << QString() << QString() << QList<QByteArray>{a, bc};
    // Equal bytes must not merge two deletions either: the trash has to end up with two entries.
    QTest::newRow("the same calls twice keep both") << QString() << QString() << QList<QByteArray>{a, a};
    QTest::newRow("a folder name the information file must encode")
        << QStringLiteral("Desk calls 100% é#1") << QString() << QList<QByteArray>{bc};
    // The desktop makes the data home on first use; the store must too.
    QTest::newRow("a data home that does not exist yet")
        << QString() << QStringLiteral("fresh/data") << QList<QByteArray>{a, bc};
}

void TestStoreTrash::deleteAllMovesTheFileToTheTrash()
{
    QFETCH(QString, folder);
    QFETCH(QString, dataHome);
    QFETCH(QList<QByteArray>, deleted);

    // The suite's usual data home serves unless the row names another one under the home folder,
    // such as fresh/data, of which neither level exists yet.
    const QString home = dataHome.isEmpty() ? m_fixture.m_dataHome : m_fixture.m_home.filePath(dataHome);
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    if (!folder.isEmpty())
        QVERIFY(QDir().mkdir(folder));
    const QString path = folder.isEmpty() ? FileName : folder + QLatin1Char('/') + FileName;
    // The absolute path is worked out before the deletion and compared with the one in the trash,
    // although DeleteDataFile is handed a relative path.
    const QString original = QFileInfo(path).absoluteFilePath();

    for (const QByteArray &bytes : deleted) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // QFile buffers its writes. Closing it brings the bytes to disk before the store moves the
        // file away.
        file.close();
        const Status status = DeleteDataFile(path);
        QVERIFY2(status, qPrintable(status.reason));
        QVERIFY(!QFileInfo::exists(path));
    }

    const QList<Trashed> trash = trashIn(home);
    QCOMPARE(trash.size(), deleted.size());
    // Trash entries have no fixed order of deletion. Sorting the expected bytes lets the loop
    // compare by index, which relies on trashIn returning its entries sorted by their bytes.
    std::sort(deleted.begin(), deleted.end());
    for (int i = 0; i < trash.size(); ++i) {
        QCOMPARE(trash[i].bytes, deleted[i]);
        QCOMPARE(trash[i].path, original);
        QVERIFY2(QDateTime::fromString(trash[i].deleted, Qt::ISODate).isValid(), qPrintable(trash[i].deleted));
    }
    // Nothing else appears beside the data file, as a trash of its own.
    QCOMPARE(entriesOf(m_fixture.m_dir->path()), folder.isEmpty() ? QStringList() : QStringList{folder});
    // With a folder of its own the data file must leave that folder empty. Without one, this is
    // the working folder again.
    QCOMPARE(entriesOf(QFileInfo(original).absolutePath()), QStringList());
}

void TestStoreTrash::deleteAllWhereTheTrashCannotTakeIt_data()
{
    // The first word is the kind of obstacle and the rest its path: "read-only share/Trash" makes
    // a folder share/Trash of mode 0555, "file home" a file called home.
    QTest::addColumn<QString>("made");     // what stands in the way, made before
    QTest::addColumn<QString>("dataHome"); // in the working folder

    QTest::newRow("the data home is a file") << QStringLiteral("file home") << QStringLiteral("home");
    QTest::newRow("the data home would be in a read-only folder")
        << QStringLiteral("read-only locked") << QStringLiteral("locked/share");
    QTest::newRow("the trash is a file") << QStringLiteral("file share/Trash") << QStringLiteral("share");
    QTest::newRow("the trash may not be written")
        << QStringLiteral("read-only share/Trash") << QStringLiteral("share");
}

void TestStoreTrash::deleteAllWhereTheTrashCannotTakeIt()
{
    QFETCH(QString, made);
    QFETCH(QString, dataHome);

    // As the user, since root would write into a read-only folder.
    QVERIFY(::chmod(".", 0777) == 0);
    const QString kind = made.section(QLatin1Char(' '), 0, 0);
    const QString what = made.section(QLatin1Char(' '), 1);
    // Only the parent folders are made here, so the obstacle itself can be created as a file or as
    // a folder below.
    QVERIFY(QDir().mkpath(QFileInfo(what).path()));
    if (kind == QLatin1String("file")) {
        QFile file(what);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("in the way\n") == 11);
    } else {
        QVERIFY(QDir().mkdir(what));
        QVERIFY(::chmod(QFile::encodeName(what).constData(), 0555) == 0);
    }
    QVERIFY(writeDataFile(callBytes("a") + blankBytes()));
    // The user needs write access to the file, because a write-protected one is refused instead of
    // deleted, and the row would then fail for the wrong reason.
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0666) == 0);
    // Taken with the data file in place. The check at the end removes that one name from the list,
    // so any other new or missing entry shows up.
    const QStringList before = entriesOf(".");
    const QStringList beneath = entriesOf(what);

    // The path is made absolute, since a relative XDG_DATA_HOME is passed over and the obstacle
    // would not be met.
    const QByteArray home = QFile::encodeName(m_fixture.m_dir->filePath(dataHome));
    const QByteArray user = QFile::encodeName(m_fixture.m_dir->path());
    // The environment is changed inside the child, so the parent's HOME and XDG_DATA_HOME stay as
    // they are.
    const ChildOutcome child = runInChild(As::Nobody, RLIM_INFINITY, [&] {
        qputenv("HOME", user);
        qputenv("XDG_DATA_HOME", home);
        return outcome(DeleteDataFile());
    });
    if (child.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(child.exitCode, 0);
    // An unusable trash is not an error for the caller: the store falls back to deleting the file
    // and reports success.
    QCOMPARE(child.report, QByteArray("ok"));
    // Deleted as it always was, and no trash of its own made beside it.
    QVERIFY(!QFileInfo::exists(FileName));
    QStringList left = before;
    left.removeOne(FileName);
    QCOMPARE(entriesOf("."), left);
    QCOMPARE(entriesOf(what), beneath);
    ::chmod(QFile::encodeName(what).constData(), 0755);
}

void TestStoreTrash::writeProtectedFileIsNotTrashed()
{
    // The user has a trash that works: the file is refused all the same.
    QVERIFY(::chmod(".", 0777) == 0);
    const QByteArray stored = callBytes("a") + blankBytes();
    QVERIFY(writeDataFile(stored));
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0444) == 0);
    const QByteArray home = QFile::encodeName(m_fixture.m_dir->filePath(QStringLiteral("share")));
    const QByteArray user = QFile::encodeName(m_fixture.m_dir->path());
    // Called twice, each time with a new child in the same environment. Only the file's mode
    // changes in between, so the mode alone accounts for the different results.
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
    // The refusal must come before anything is put into the trash, not after a copy or an
    // information file has been made.
    QCOMPARE(trashIn(QFile::decodeName(home)).size(), 0);

    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0666) == 0);
    const ChildOutcome allowed = deleteAsUser();
    QCOMPARE(allowed.exitCode, 0);
    QCOMPARE(allowed.report, QByteArray("ok"));
    QVERIFY(!QFileInfo::exists(FileName));
    // The share folder was not set up by the test. The user may create it in the open working
    // folder, so the store makes the whole trash on this first successful deletion.
    const QList<Trashed> trash = trashIn(QFile::decodeName(home));
    QCOMPARE(trash.size(), 1);
    QCOMPARE(trash[0].bytes, stored);
    QCOMPARE(trash[0].path, m_fixture.m_dir->filePath(FileName));
}

void TestStoreTrash::trashInfoEncodesThePathAsBytes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("/home/desk/PrevCallers.dat") << QByteArray("/home/desk/PrevCallers.dat");
    // Letters, digits, slashes and the marks - _ . ~ go through unchanged in these rows; the other
    // characters become a percent sign and two upper-case hex digits.
    QTest::newRow("unreserved marks stay") << QByteArray("/a-b_c.d~e") << QByteArray("/a-b_c.d~e");
    QTest::newRow("space, percent, hash, question mark")
        << QByteArray("/Desk calls 100% #1?") << QByteArray("/Desk%20calls%20100%25%20%231%3F");
    QTest::newRow("a Latin-1 byte that is not UTF-8") << QByteArray("/caf\xe9/x") << QByteArray("/caf%E9/x");
    // The letter é is two bytes in UTF-8, C3 and A9, and gives two escapes. The same letter as one
    // Latin-1 byte gives %E9, so the encoding works on bytes and needs no valid text.
    QTest::newRow("UTF-8 bytes one by one") << QByteArray("/caf\xc3\xa9") << QByteArray("/caf%C3%A9");
    QTest::newRow("newline, tab, DEL") << QByteArray("/a\nb\tc\x7f") << QByteArray("/a%0Ab%09c%7F");
}

void TestStoreTrash::trashInfoEncodesThePathAsBytes()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, encoded);
    QCOMPARE(detail::trashInfoPath(path), encoded);
    // Decoding must give back the exact bytes, so a reader of the trash can restore a file from
    // any of these paths.
    QCOMPARE(QByteArray::fromPercentEncoding(encoded), path);

    // The whole file: the date in local time, as the trash's readers expect it.
    const QByteArray info = detail::trashInfo(path, std::time_t(86400) * 365);
    const QList<QByteArray> lines = info.split('\n');
    // Three lines that each end in a newline split into four parts. The empty fourth part proves
    // the final newline is there.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("[Trash Info]"));
    QCOMPARE(lines[1], "Path=" + encoded);
    QCOMPARE(lines[2], "DeletionDate="
                           + QDateTime::fromSecsSinceEpoch(qint64(86400) * 365)
                                 .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
                                 .toLatin1());
    QCOMPARE(lines[3], QByteArray());
}

void TestStoreTrash::hostilePlacesForTheTrash_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<Outcome>("expected");
    QTest::newRow("a folder name that is not UTF-8") << Place::NonUtf8Folder << Outcome::Trashed;
    QTest::newRow("a newline in the folder name") << Place::NewlineInFolder << Outcome::Trashed;
    QTest::newRow("a percent sign in the folder name") << Place::PercentInFolder << Outcome::Trashed;
    QTest::newRow("a relative XDG_DATA_HOME is passed over") << Place::RelativeDataHome << Outcome::Trashed;
    QTest::newRow("XDG_DATA_HOME is a file") << Place::DataHomeIsAFile << Outcome::Deleted;
    QTest::newRow("XDG_DATA_HOME may not be written") << Place::DataHomeUnwritable << Outcome::Deleted;
    QTest::newRow("HOME may not be written") << Place::HomeUnwritable << Outcome::Deleted;
    QTest::newRow("the trash a link to a world-writable folder")
        << Place::TrashLinkToWorldWritable << Outcome::Deleted;
    QTest::newRow("the trash a link to a private folder of the user")
        << Place::TrashLinkToPrivateFolder << Outcome::Trashed;
    QTest::newRow("a full disk while the .trashinfo is written") << Place::FullDiskForTheInfo << Outcome::Kept;
    // Deleted would be wrong here: a folder that does not let the file be moved does not let it be
    // removed either, so the file stays and the call fails.
    QTest::newRow("a write-protected working folder") << Place::WriteProtectedFolder << Outcome::Kept;
    QTest::newRow("two deletions in a row keep both") << Place::TwoInARow << Outcome::Trashed;
}

void TestStoreTrash::hostilePlacesForTheTrash()
{
    QFETCH(Place, place);
    QFETCH(Outcome, expected);
    // Root writes through any mode: the case runs again as the user.
    if (::geteuid() == 0)
        return TestSupport::checkAsNobody(this);

    const QByteArray home = QFile::encodeName(m_fixture.m_home.path());
    // The default place for the trash. Cases that expect a deletion look here too and must find no
    // entries; only the link to a private folder points the check elsewhere.
    QByteArray trash = home + "/.local/share/Trash";
    QByteArray decoy; // a folder nothing may be written into
    switch (place) {
    case Place::NonUtf8Folder:
    case Place::NewlineInFolder:
    case Place::PercentInFolder: {
        // The last name holds a real percent sign and the text %2F. That text has to be stored as
        // %252F, or a reader would decode it into a slash and look for another folder.
        const QByteArray folder = place == Place::NonUtf8Folder     ? QByteArray("caf\xe9 desk")
                                  : place == Place::NewlineInFolder ? QByteArray("two\nlines")
                                                                    : QByteArray("100% desk%2Fcalls");
        // Made with raw bytes through mkdir, since the Latin-1 name is not valid UTF-8. After
        // chdir the rest of the test can use the plain relative file name.
        QVERIFY(::mkdir(folder.constData(), 0700) == 0 && ::chdir(folder.constData()) == 0);
        break;
    }
    case Place::RelativeDataHome: qputenv("XDG_DATA_HOME", "relative/share"); break;
    case Place::DataHomeIsAFile:
        QVERIFY(TestSupport::writeFileBytes(QFile::decodeName(home + "/data-file"), "not a folder\n"));
        qputenv("XDG_DATA_HOME", home + "/data-file");
        break;
    case Place::DataHomeUnwritable:
        QVERIFY(::mkdir((home + "/locked-data").constData(), 0555) == 0);
        qputenv("XDG_DATA_HOME", home + "/locked-data");
        decoy = home + "/locked-data";
        break;
    case Place::HomeUnwritable:
        QVERIFY(::mkdir((home + "/locked-home").constData(), 0555) == 0);
        // While XDG_DATA_HOME is set it takes precedence over HOME, so it has to go for the locked
        // home to matter.
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", home + "/locked-home");
        decoy = home + "/locked-home";
        break;
    case Place::TrashLinkToWorldWritable:
    case Place::TrashLinkToPrivateFolder: {
        const bool open = place == Place::TrashLinkToWorldWritable;
        const QByteArray target = home + (open ? "/open" : "/private");
        // mkdir makes the folder closed and chmod then sets the exact mode, because the umask
        // could take bits away from 0777.
        QVERIFY(::mkdir(target.constData(), 0700) == 0 && ::chmod(target.constData(), open ? 0777 : 0700) == 0);
        QVERIFY(QDir().mkpath(QFile::decodeName(home + "/.local/share")));
        QVERIFY(::symlink(target.constData(), trash.constData()) == 0);
        // An open target must stay empty, so it becomes the decoy. A private one is a valid trash,
        // and the entries are then looked up in the folder behind the link.
        if (open)
            decoy = target;
        else
            trash = target;
        break;
    }
    // The full disk, the write-protected folder and the double deletion need no preparation here.
    // They are set up around the deletion itself, once the data file has been written.
    default: break;
    }

    const QByteArray first = callBytes("a") + blankBytes();
    const QByteArray second = callBytes("b") + callBytes("c") + blankBytes();
    QVERIFY(writeDataFile(first));
    // Read after the chdir above, so it includes the odd folder name in its raw bytes.
    const QByteArray original = realWorkingFolder() + "/PrevCallers.dat";
    Status status;
    {
        // The limit lasts as long as this block. It is set after the data file has been written,
        // whose 1660 bytes would not fit, and is gone before the checks.
        std::optional<TestSupport::FileSizeLimit> limit;
        // "[Trash Info]" with its newline takes 13 bytes and "Path=" 5 more, so a limit of 20
        // stops the information file two bytes into the path.
        if (place == Place::FullDiskForTheInfo)
            QVERIFY(limit.emplace(20).ok());
        if (place == Place::WriteProtectedFolder)
            QVERIFY(::chmod(".", 0555) == 0);
        status = DeleteDataFile();
        // The second round runs only if the first succeeded. Otherwise status keeps the first
        // failure, which the checks below then report.
        if (place == Place::TwoInARow && status) {
            QVERIFY(writeDataFile(second));
            status = DeleteDataFile();
        }
        ::chmod(".", 0700);
    }

    const TrashContents inTrash = trashAt(trash);
    // Checked before the outcome and for failed deletions as well, so a failure may not leave a
    // broken entry in the trash.
    QVERIFY2(inTrash.flaws.isEmpty(), inTrash.flaws.join('\n').constData());
    if (expected == Outcome::Kept) {
        QVERIFY(!status);
        QVERIFY(!status.reason.isEmpty());
        QCOMPARE(readDataFile(), first);
        QCOMPARE(inTrash.entries.size(), 0);
    } else {
        QVERIFY2(status, qPrintable(status.reason));
        QVERIFY(!QFileInfo::exists(FileName));
        QList<QByteArray> deleted{first};
        if (place == Place::TwoInARow)
            deleted.append(second);
        std::sort(deleted.begin(), deleted.end());
        // A plain deletion leaves no entries, so the expected count is 0 and the loop below has
        // nothing to compare.
        QCOMPARE(inTrash.entries.size(), expected == Outcome::Trashed ? deleted.size() : 0);
        for (int i = 0; i < inTrash.entries.size(); ++i) {
            QCOMPARE(inTrash.entries[i].bytes, deleted[i]);
            QCOMPARE(inTrash.entries[i].path, original);
        }
    }
    if (!decoy.isEmpty())
        QCOMPARE(namesIn(decoy), QByteArrayList());
}

void TestStoreTrash::anotherFileSystemUsesItsOwnTrash_data()
{
    QTest::addColumn<TopTrash>("top");
    QTest::addColumn<QByteArray>("trash"); // where the file goes, under the drive; empty: deleted
    QTest::newRow("the drive's own .Trash-uid is made") << TopTrash::None << QByteArray(".Trash-65534");
    QTest::newRow("a shared .Trash with the sticky bit") << TopTrash::StickyShared << QByteArray(".Trash/65534");
    QTest::newRow("a shared .Trash without the sticky bit is passed over")
        << TopTrash::SharedWithoutSticky << QByteArray(".Trash-65534");
    QTest::newRow("a .Trash/uid another user made, open to all, is passed over")
        << TopTrash::SharedUidOfAnother << QByteArray(".Trash-65534");
    QTest::newRow("a .Trash-uid that is a link is not used") << TopTrash::OwnIsALink << QByteArray();
    QTest::newRow("a .Trash-uid others may enter is not used") << TopTrash::OwnIsOpenToOthers << QByteArray();
}

void TestStoreTrash::anotherFileSystemUsesItsOwnTrash()
{
    QFETCH(TopTrash, top);
    QFETCH(QByteArray, trash);

    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(::mkdir("drive", 0777) == 0);
    if (::mount("tmpfs", "drive", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0777") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs for a second file system here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const auto unmount = qScopeGuard([] { ::umount2("drive", MNT_DETACH); });
    const QByteArray uid = QByteArray::number(TestSupport::NobodyId);
    QByteArray decoy;
    switch (top) {
    case TopTrash::StickyShared:
    case TopTrash::SharedWithoutSticky:
        QVERIFY(::mkdir("drive/.Trash", 0777) == 0);
        QVERIFY(::chmod("drive/.Trash", top == TopTrash::StickyShared ? 01777 : 0777) == 0);
        break;
    case TopTrash::SharedUidOfAnother:
        // Made by root under the user's number, and writable for the user:
        // the user could trash into it, and root could read what lands there.
        QVERIFY(::mkdir("drive/.Trash", 0777) == 0 && ::chmod("drive/.Trash", 01777) == 0);
        QVERIFY(::mkdir(("drive/.Trash/" + uid).constData(), 0777) == 0);
        QVERIFY(::chmod(("drive/.Trash/" + uid).constData(), 0777) == 0);
        decoy = "drive/.Trash/" + uid;
        break;
    case TopTrash::OwnIsALink:
        QVERIFY(::mkdir("decoy", 0700) == 0 && ::chown("decoy", TestSupport::NobodyId, TestSupport::NobodyId) == 0);
        QVERIFY(::symlink("../decoy", ("drive/.Trash-" + uid).constData()) == 0);
        QVERIFY(::lchown(("drive/.Trash-" + uid).constData(), TestSupport::NobodyId, TestSupport::NobodyId) == 0);
        decoy = "decoy";
        break;
    case TopTrash::OwnIsOpenToOthers:
        QVERIFY(::mkdir(("drive/.Trash-" + uid).constData(), 0755) == 0);
        QVERIFY(::chown(("drive/.Trash-" + uid).constData(), TestSupport::NobodyId, TestSupport::NobodyId) == 0);
        decoy = "drive/.Trash-" + uid;
        break;
    case TopTrash::None: break;
    }
    QVERIFY(::mkdir("drive/desk", 0700) == 0
            && ::chown("drive/desk", TestSupport::NobodyId, TestSupport::NobodyId) == 0);
    const QByteArray stored = callBytes("a") + blankBytes();
    QVERIFY(TestSupport::writeFileBytes(QStringLiteral("drive/desk/PrevCallers.dat"), stored));
    QVERIFY(::chown("drive/desk/PrevCallers.dat", TestSupport::NobodyId, TestSupport::NobodyId) == 0);
    const QByteArray original = realWorkingFolder() + "/drive/desk/PrevCallers.dat";

    const QByteArray home = QFile::encodeName(m_fixture.m_dir->path());
    const ChildOutcome child = runInChild(As::Nobody, RLIM_INFINITY, [&] {
        qputenv("HOME", home);
        qunsetenv("XDG_DATA_HOME");
        return outcome(DeleteDataFile(QStringLiteral("drive/desk/PrevCallers.dat")));
    });
    if (child.exitCode == CannotDropPrivileges)
        QSKIP("cannot run a child as uid 65534 here");
    QCOMPARE(child.exitCode, 0);
    QCOMPARE(child.report, QByteArray("ok"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("drive/desk/PrevCallers.dat")));
    // Nothing went to the home's trash across the drives.
    QCOMPARE(namesIn(home + "/.local/share/Trash/files"), QByteArrayList());
    if (!trash.isEmpty()) {
        struct stat info = {};
        QVERIFY(::lstat(("drive/" + trash).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode) && info.st_uid == TestSupport::NobodyId && (info.st_mode & 0777) == 0700);
        const TrashContents inTrash = trashAt("drive/" + trash);
        QVERIFY2(inTrash.flaws.isEmpty(), inTrash.flaws.join('\n').constData());
        QCOMPARE(inTrash.entries.size(), 1);
        QCOMPARE(inTrash.entries[0].bytes, stored);
        QCOMPARE(inTrash.entries[0].path, original);
    }
    if (!decoy.isEmpty())
        QCOMPARE(namesIn(decoy), QByteArrayList());
}

QTEST_GUILESS_MAIN(TestStoreTrash)

#include "tst_store_trash.moc"
