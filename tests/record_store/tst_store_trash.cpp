// SPDX-License-Identifier: MIT
// Delete all: the move into the desktop's trash, or the deletion where none can take it.
#include "store_fixture.h"

using namespace StoreTest;

class TestStoreTrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fixture.initTestCase()); }
    void init() { QVERIFY(m_fixture.init()); }
    void cleanup() { m_fixture.cleanup(); }

    void deleteDataFile();
    void deleteAllMovesTheFileToTheTrash_data();
    void deleteAllMovesTheFileToTheTrash();
    void deleteAllWhereTheTrashCannotTakeIt_data();
    void deleteAllWhereTheTrashCannotTakeIt();
    void writeProtectedFileIsNotTrashed();

private:
    Fixture m_fixture;
};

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
    QTest::newRow("two deletes in a row keep both") << QString() << QString() << QList<QByteArray>{a, bc};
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

    const QString home = dataHome.isEmpty() ? m_fixture.m_dataHome : m_fixture.m_home.filePath(dataHome);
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
    QCOMPARE(entriesOf(m_fixture.m_dir->path()), folder.isEmpty() ? QStringList() : QStringList{folder});
    QCOMPARE(entriesOf(QFileInfo(original).absolutePath()), QStringList());
}

void TestStoreTrash::deleteAllWhereTheTrashCannotTakeIt_data()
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

void TestStoreTrash::deleteAllWhereTheTrashCannotTakeIt()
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

    const QByteArray home = QFile::encodeName(m_fixture.m_dir->filePath(dataHome));
    const QByteArray user = QFile::encodeName(m_fixture.m_dir->path());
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

void TestStoreTrash::writeProtectedFileIsNotTrashed()
{
    // The user has a trash that works: the file is refused all the same.
    QVERIFY(::chmod(".", 0777) == 0);
    const QByteArray stored = callBytes("a") + blankBytes();
    QVERIFY(writeDataFile(stored));
    QVERIFY(::chmod(QFile::encodeName(FileName).constData(), 0444) == 0);
    const QByteArray home = QFile::encodeName(m_fixture.m_dir->filePath(QStringLiteral("share")));
    const QByteArray user = QFile::encodeName(m_fixture.m_dir->path());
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
    QCOMPARE(trash[0].path, m_fixture.m_dir->filePath(FileName));
}

QTEST_GUILESS_MAIN(TestStoreTrash)

#include "tst_store_trash.moc"
