// SPDX-License-Identifier: MIT
#include "accessible.h"
#include "as_nobody.h"
#include "controls.h"
#include "data_file.h"
#include "data_file_detail.h"
#include "dialvane_app.h"
#include "files.h"
#include "frm_records.h"
#include "message_boxes.h"
#include "text_fit.h"
#include "text_layout.h"
#include "twips.h"
#include "widgets.h"
#include "window_registry.h"
#include "working_directory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <functional>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

using PhoneData::CallRecord;
using PhoneData::Field;
using TestSupport::BoxAnswerer;
using TestSupport::SeenBox;

namespace {

// The caption for a file without records and also for a load that failed, so tests of failures
// check for it too.
const QString EmptyCaption = QStringLiteral("View records - there are no records to view");

// Builds a call whose other fields are fixed or derived from the company. The same arguments give
// the same bytes again, so tests can encode a call a second time and compare it with the file.
// Leading spaces in the company make a record that the browser changes when it writes it back.
CallRecord call(const QString &company, const QString &problem = QString())
{
    CallRecord record;
    PhoneData::SetField(record, Field::Company, company);
    PhoneData::SetField(record, Field::Caller, company + QStringLiteral(" caller"));
    PhoneData::SetField(record, Field::CallTime, QStringLiteral("10:15:00"));
    PhoneData::SetField(record, Field::CallDate, QStringLiteral("12/22/2026"));
    PhoneData::SetField(record, Field::Problem, problem);
    PhoneData::SetField(record, Field::TakenBy, QStringLiteral("Ilse Varga"));
    return record;
}

// A well-formed file: the calls, then the trailing blank record.
QByteArray fileOf(const QList<CallRecord> &calls)
{
    QByteArray bytes;
    for (const CallRecord &c : calls)
        bytes += PhoneData::encodeRecord(c);
    // The blank record takes a position but is not a call: three calls make 4 * 830 = 3320 bytes,
    // and the browser's caption says 3.
    return bytes + QByteArray(PhoneData::RecordLength, ' ');
}

// None of these fields starts with a space, so writing a record back leaves the file as it was.
QByteArray threeCalls()
{
    return fileOf({call(QStringLiteral("Acme")), call(QStringLiteral("Borealis")), call(QStringLiteral("Corvid"))});
}

// The name is relative, so the file lands in the current directory, which some tests change first.
// A failed check in here returns from this helper only; the calling test is marked as failed but
// runs on.
void writeDataFile(const QByteArray &bytes)
{
    QVERIFY(TestSupport::writeFileBytes(PhoneData::DataFileName, bytes));
}

QByteArray dataFile()
{
    return TestSupport::fileBytes(PhoneData::DataFileName);
}

// Positions count from 1, as in the caption: record 3 starts at byte 2 * 830 = 1660. The cast
// comes before the multiplication, so the offset is worked out in the wider type.
QByteArray storedRecord(int position)
{
    return dataFile().mid(qsizetype(position - 1) * PhoneData::RecordLength, PhoneData::RecordLength);
}

// Gives null when no child has that name or when it is of another type. The helpers below use the
// result at once, so a wrong name ends the run instead of failing one check.
template <typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

QPushButton *button(QWidget *window, const char *name)
{
    return child<QPushButton>(window, name);
}

// The text as the box displays it, which is not what the file holds: trailing padding is gone,
// line breaks are plain LF and control bytes appear as symbols. Compare storedRecord() for the
// bytes.
QString shown(QWidget *window, const char *box)
{
    return child<QPlainTextEdit>(window, box)->toPlainText();
}

// The button's handler has run when this returns, so a test may read the caption straight away.
// Access keys click after an animation and need a QTRY check instead.
void click(QWidget *window, const char *name)
{
    QTest::mouseClick(button(window, name), Qt::LeftButton);
}

} // namespace

class TestRecordBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsFollowTheDesign_data();
    void controlsFollowTheDesign();
    void layoutFollowsTheText_data();
    void layoutFollowsTheText();
    void boxesAreReadOnlyAndSkippedByTab();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();
    void windowIsNamedByThePageShown();

    void loadCountsAndReachesBothEnds_data();
    void loadCountsAndReachesBothEnds();
    void pagesThroughThreeCalls();
    void pagesALargeFile();
    void captionNumbers_data();
    void captionNumbers();

    void writeBackKeepsEveryByte_data();
    void writeBackKeepsEveryByte();
    void writeBackLeavesCallsAppendedMeanwhile();
    void viewRecordsWhileOpenStartsAfresh();
    void closingWritesNothing_data();
    void closingWritesNothing();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();

    void loadFailuresAreToldAndLeaveOnlyClose_data();
    void loadFailuresAreToldAndLeaveOnlyClose();
    void busyFileIsToldAsBusyAndOpensOnceFree();
    void windowsKeepAnsweringWhileTheLockIsWaitedFor();
    void failedWriteBackStaysPut_data();
    void failedWriteBackStaysPut();
    void writeProtectedFileIsToldAndKept();

    void deleteAllAsksFirst_data();
    void deleteAllAsksFirst();
    void deleteOfARemovedFileFails();
    void failedReloadAfterDeleteIsToldOnce_data();
    void failedReloadAfterDeleteIsToldOnce();

    void anotherCopysChangeIsNotWrittenOver();
    void writeProtectedFileCanBePagedThrough();
    void deleteAllKeepsAWriteProtectedFile_data();
    void deleteAllKeepsAWriteProtectedFile();

private:
    QWidget *openBrowser();
    // What Delete all put into the trash, by name.
    QStringList trashed() const;

    // A home of the suite's own, so that Delete all fills no real trash.
    QTemporaryDir m_home;

    // Made in init() and deleted in cleanup() rather than held by value, because every test needs
    // a new folder and a new application, taken down in a set order.
    TestSupport::WorkingDirectory *m_dir = nullptr;
    DialvaneApp *m_app = nullptr;
};

void TestRecordBrowser::initTestCase()
{
    // The program's own font, which the design's twips fit.
    DialvaneApp::applyDesignFont();
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
}

QStringList TestRecordBrowser::trashed() const
{
    // A folder that does not exist lists as empty, so this also works when nothing has been put
    // into the trash yet.
    return QDir(m_home.filePath(QStringLiteral("data/Trash/files"))).entryList(QDir::Files | QDir::Hidden);
}

void TestRecordBrowser::init()
{
    // Emptied for each test, because a second file of the same name would be stored under another
    // name and the checks compare names. Removing a folder that is not there counts as success.
    QVERIFY(QDir(m_home.filePath(QStringLiteral("data/Trash"))).removeRecursively());
    // The folder comes before the application, so whatever the application opens by a relative
    // name is inside it.
    m_dir = new TestSupport::WorkingDirectory;
    QVERIFY(m_dir->isValid());
    m_app = new DialvaneApp;
}

void TestRecordBrowser::cleanup()
{
    // The application goes first, while its folder still exists. Windows that were closed wait for
    // a deferred deletion, which is forced next so that none lives on into the following test, and
    // only then does the folder go.
    delete m_app;
    m_app = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_dir;
    m_dir = nullptr;
}

// What View records does in the main window.
QWidget *TestRecordBrowser::openBrowser()
{
    // Reload builds a new window even when one is open, so a second call in a test reads the file
    // afresh. A window that is slow to become active is only warned about here; a null result is
    // left for the test to check.
    QWidget *window = m_app->windows().reload(WindowKey::Records);
    if (window && !QTest::qWaitForWindowActive(window))
        qWarning("the record browser did not become active");
    return window;
}

void TestRecordBrowser::controlsFollowTheDesign_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    const auto row = [](const char *name, const char *caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption);
    };
    row("Label1", "Company:");
    row("cboCompany", "");
    row("Label2", "Caller:");
    row("txtCaller", "");
    row("Label3", "Time:");
    row("txtTime", "");
    row("Label4", "Date:");
    row("txtDate", "");
    row("Label5", "Problem:");
    row("txtProblem", "");
    row("Label6", "Response:");
    row("txtResponse", "");
    row("Label7", "Action:");
    row("txtAction", "");
    row("cboCall", "");
    row("cmdBack", "<      &Back");
    row("cmdNext", "&Next      >");
    row("cmdDeleteAll", "&Delete all records");
    row("cmdClose", "Close");
}

void TestRecordBrowser::controlsFollowTheDesign()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);

    writeDataFile(threeCalls());
    QWidget *window = openBrowser();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("frmRecords"));
    // With the design font the twips are the pixels, 15 to the pixel.
    QCOMPARE(window->size(), Twips::toSize(frmRecords::DesignWidth, frmRecords::DesignHeight));
    QVERIFY(window->minimumSize() != window->maximumSize());

    auto *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), window);
    const QRectF twips = Controls::designPlace(control);
    QVERIFY(!twips.isNull());
    QCOMPARE(control->geometry(), Twips::toRect(twips.x(), twips.y(), twips.width(), twips.height()));
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), caption);
        const QString boxName =
            QStringList{"cboCompany", "txtCaller", "txtTime", "txtDate", "txtProblem", "txtResponse", "txtAction"}.at(
                name.back().digitValue() - 1);
        QVERIFY(label->buddy());
        QCOMPARE(label->buddy()->objectName(), boxName);
    } else if (auto *push = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(push->text(), caption);
    } else {
        QVERIFY(qobject_cast<QPlainTextEdit *>(control));
    }
}

void TestRecordBrowser::layoutFollowsTheText_data()
{
    QTest::addColumn<QFont>("font");
    // Empty: the whole program's font; else the font of those classes alone,
    // as a desktop's platform theme gives them.
    QTest::addColumn<QStringList>("classes");

    const auto font = [](const char *family, double points) {
        QFont f{QString::fromLatin1(family)};
        f.setPointSizeF(points);
        return f;
    };
    QTest::newRow("the design font") << TextLayout::designFont() << QStringList();
    QTest::newRow("GNOME's Cantarell 11 for labels and buttons")
        << font("Cantarell", 11) << QStringList{"QLabel", "QPushButton"};
    QTest::newRow("KDE's Noto Sans 10 everywhere") << font("Noto Sans", 10) << QStringList();
    QTest::newRow("GNOME's text scaled 1.5, Cantarell 16.5") << font("Cantarell", 16.5) << QStringList();
}

void TestRecordBrowser::layoutFollowsTheText()
{
    QFETCH(QFont, font);
    QFETCH(QStringList, classes);
    // The program's font again, which also drops the fonts of classes.
    const auto restoreFonts = qScopeGuard([] { DialvaneApp::applyDesignFont(); });

    // Letters below the line in every box, the longest time and date.
    CallRecord record = call(QStringLiteral("Quigley Haulage"), QStringLiteral("Gauge stuck"));
    PhoneData::SetField(record, Field::Caller, QStringLiteral("Gwyneth Pryce"));
    PhoneData::SetField(record, Field::CallTime, QStringLiteral("10:58:58 P"));
    PhoneData::SetField(record, Field::CallDate, QStringLiteral("12/28/2027"));
    PhoneData::SetField(record, Field::Response, QStringLiteral("Sent a spring"));
    PhoneData::SetField(record, Field::Action, QStringLiteral("Reply by July"));
    PhoneData::SetField(record, Field::TakenBy, QStringLiteral("Yuki Tanabe"));
    writeDataFile(fileOf({record}));
    if (classes.isEmpty()) {
        QApplication::setFont(font);
    } else {
        for (const QString &name : classes)
            QApplication::setFont(font, name.toLatin1().constData());
    }
    QWidget *window = openBrowser();
    QVERIFY(window);

    QStringList faults = TestSupport::layoutFaults(window, QSizeF(frmRecords::DesignWidth, frmRecords::DesignHeight));
    for (QWidget *control : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        faults += TestSupport::cutText(control);
    faults.removeAll(QString());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    const QSize design = Twips::toSize(frmRecords::DesignWidth, frmRecords::DesignHeight);
    if (font == TextLayout::designFont())
        QCOMPARE(window->size(), design);
    else
        QVERIFY(window->width() > design.width());
}

void TestRecordBrowser::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("the window, a frame named by its caption and the first call's company")
        << "frmRecords" << QAccessible::Window << "Record  1 of  3, Acme";
    QTest::newRow("a box named by its label") << "cboCompany" << QAccessible::EditableText << "Company:";
    QTest::newRow("a multi-line box named by its label") << "txtAction" << QAccessible::EditableText << "Action:";
    QTest::newRow("the call taker's box, which has no label")
        << "cboCall" << QAccessible::EditableText << "Call taken by";
    QTest::newRow("Next, named by its word alone, without the arrow and its spaces")
        << "cmdNext" << QAccessible::Button << "Next";
    QTest::newRow("Back, named by its word alone") << "cmdBack" << QAccessible::Button << "Back";
    QTest::newRow("Close") << "cmdClose" << QAccessible::Button << "Close";
}

void TestRecordBrowser::accessibleNamesAndRoles()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);

    writeDataFile(threeCalls());
    QWidget *window = openBrowser();
    QVERIFY(window);
    const TestSupport::AccessibleFacts facts = TestSupport::accessibleFacts(window, name);
    QVERIFY(facts.found);
    QCOMPARE(facts.role, role);
    QCOMPARE(facts.name, accessibleName);
}

// A reader coming back to the window (after a message box) says its name:
// the page shown, not the first one.
void TestRecordBrowser::windowIsNamedByThePageShown()
{
    writeDataFile(threeCalls());
    QWidget *window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    QCOMPARE(TestSupport::accessibleFacts(window, QStringLiteral("frmRecords")).name,
             QStringLiteral("Record  2 of  3, Borealis"));
    click(window, "cmdBack");
    QCOMPARE(TestSupport::accessibleFacts(window, QStringLiteral("frmRecords")).name,
             QStringLiteral("Record  1 of  3, Acme"));
}

void TestRecordBrowser::boxesAreReadOnlyAndSkippedByTab()
{
    writeDataFile(fileOf({call(QStringLiteral("Acme"), QString(300, QLatin1Char('w')))}));
    QWidget *window = openBrowser();
    QVERIFY(window);

    const QList<QPlainTextEdit *> boxes = window->findChildren<QPlainTextEdit *>();
    // One box for each of a record's eight fields.
    QCOMPARE(boxes.size(), 8);
    for (QPlainTextEdit *box : boxes) {
        QVERIFY2(box->isReadOnly(), qPrintable(box->objectName()));
        // Click focus lets the user select and copy the text with the mouse while keeping the box
        // out of the Tab order.
        QCOMPARE(box->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    // Typing into a clicked box changes nothing.
    auto *company = child<QPlainTextEdit>(window, "cboCompany");
    // The click goes to the viewport because in a scrolling widget that is the child which
    // receives the mouse.
    QTest::mouseClick(company->viewport(), Qt::LeftButton);
    QCOMPARE(window->focusWidget(), company);
    QTest::keyClicks(company, QStringLiteral("xyz"));
    QCOMPARE(company->toPlainText(), QStringLiteral("Acme"));

    // Tab visits only the buttons, in the design's order.
    button(window, "cmdNext")->setFocus();
    QStringList visited;
    // Four steps from Next go once round the four buttons and end on Next again. A box that took
    // Tab would show up in the list by its name.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"cmdBack", "cmdDeleteAll", "cmdClose", "cmdNext"}));
}

void TestRecordBrowser::loadCountsAndReachesBothEnds_data()
{
    QTest::addColumn<int>("length"); // -1: no data file
    QTest::addColumn<QString>("caption");
    // The calls as Submit and the companion tool count them: where the
    // caption counts fewer, the browser says so once it is on screen.
    QTest::addColumn<int>("held");

    QTest::newRow("no data file is created empty") << -1 << EmptyCaption << 0;
    QTest::newRow("0 bytes is empty") << 0 << EmptyCaption << 0;
    QTest::newRow("415 bytes, half a record, is empty") << 415 << EmptyCaption << 1;
    QTest::newRow("416 bytes counts one position, no call") << 416 << QStringLiteral("Record  1 of  0") << 1;
    QTest::newRow("one call, no blank record") << 830 << QStringLiteral("Record  1 of  0") << 1;
    QTest::newRow("1244 bytes counts one position") << 1244 << QStringLiteral("Record  1 of  0") << 1;
    QTest::newRow("1245 bytes, one and a half, rounds to two") << 1245 << QStringLiteral("Record  1 of  1") << 1;
    QTest::newRow("2075 bytes, two and a half, rounds to two") << 2075 << QStringLiteral("Record  1 of  1") << 2;
}

void TestRecordBrowser::loadCountsAndReachesBothEnds()
{
    QFETCH(int, length);
    QFETCH(QString, caption);
    QFETCH(int, held);

    if (length >= 0) {
        QByteArray bytes = fileOf({call(QStringLiteral("  Spaced"))}).left(length);
        bytes.resize(length, ' ');
        writeDataFile(bytes);
    }
    const QByteArray before = dataFile();

    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), caption);
    const bool empty = caption == EmptyCaption;
    const int counted = empty ? 0 : caption.section(QLatin1Char(' '), -1).toInt();
    qsizetype told = 0;
    if (held > counted) {
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Dialvane"));
        const QString counts = QStringLiteral("holds %1 calls, and the browser can show %2").arg(held).arg(counted);
        QVERIFY2(boxes.seen[0].text.contains(counts), qPrintable(boxes.seen[0].text));
        told = 1;
    }
    QTest::qWait(0);
    QCOMPARE(boxes.seen.size(), told);
    QVERIFY(QFile::exists(PhoneData::DataFileName));
    QCOMPARE(dataFile(), length < 0 ? QByteArray() : before);

    for (const char *name : {"cmdNext", "cmdBack", "cmdDeleteAll"})
        QCOMPARE(button(window, name)->isEnabled(), !empty);
    QVERIFY(button(window, "cmdClose")->isEnabled());
    // Offscreen, no window is made active again once a box has gone.
    const QWidget *focused = told ? window->focusWidget() : QApplication::focusWidget();
    QCOMPARE(focused, button(window, empty ? "cmdClose" : "cmdNext"));
    // Position 1 is read and shown even where the count gives the empty state.
    if (length <= 0) {
        for (const char *box : {"cboCompany", "txtCaller", "txtProblem", "cboCall"})
            QCOMPARE(shown(window, box), QString());
    } else if (length >= 20) {
        QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Spaced"));
    }
    if (empty)
        return;

    // With at most one stored call, both ends are reached at once.
    click(window, "cmdBack");
    QTRY_COMPARE(boxes.seen.size(), told + 1);
    QCOMPARE(boxes.seen[told].text, QStringLiteral("Beginning of file!"));
    QCOMPARE(boxes.seen[told].title, QStringLiteral("Dialvane"));
    QCOMPARE(boxes.seen[told].icon, QMessageBox::Warning);
    QCOMPARE(boxes.seen[told].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(window->focusWidget(), child<QPlainTextEdit>(window, "cboCompany"));

    click(window, "cmdNext");
    QTRY_COMPARE(boxes.seen.size(), told + 2);
    QCOMPARE(boxes.seen[told + 1].text, QStringLiteral("End of file!"));
    QCOMPARE(boxes.seen[told + 1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[told + 1].icon, QMessageBox::Warning);
    QCOMPARE(boxes.seen[told + 1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(window->focusWidget(), child<QPlainTextEdit>(window, "cboCompany"));

    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(dataFile(), before); // the leading spaces prove nothing was written back
}

void TestRecordBrowser::pagesThroughThreeCalls()
{
    writeDataFile(threeCalls());
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    auto *company = child<QPlainTextEdit>(window, "cboCompany");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Acme"));
    QCOMPARE(shown(window, "txtCaller"), QStringLiteral("Acme caller"));
    QCOMPARE(shown(window, "txtTime"), QStringLiteral("10:15:00"));
    QCOMPARE(shown(window, "txtDate"), QStringLiteral("12/22/2026"));
    QCOMPARE(shown(window, "cboCall"), QStringLiteral("Ilse Varga"));

    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Borealis"));
    // A move puts the focus in the company box too, so the next key goes to a read-only text box
    // and not to a button.
    QCOMPARE(window->focusWidget(), company);
    // The access keys work from anywhere in the window.
    // An access key clicks its button after a short animation.
    QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Record  3 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Corvid"));

    QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("End of file!"));
    // At the last call, Next reports the end and leaves the same record on show.
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  3 of  3"));
    QCOMPARE(window->focusWidget(), company);

    // The offscreen platform does not hand activation back after a box closes.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    click(window, "cmdBack");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Acme"));
    click(window, "cmdBack");
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Beginning of file!"));
    QCOMPARE(window->focusWidget(), company);
    // Every move wrote its record back, and as no field starts with a space the bytes come out the
    // same.
    QCOMPARE(dataFile(), threeCalls());
}

void TestRecordBrowser::pagesALargeFile()
{
    // 100,000 record positions, sparse apart from the first two calls.
    const qint64 positions = 100000;
    {
        QFile file(PhoneData::DataFileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(positions * PhoneData::RecordLength));
        const QByteArray first = PhoneData::encodeRecord(call(QStringLiteral("First")))
                                 + PhoneData::encodeRecord(call(QStringLiteral("Second")));
        QCOMPARE(file.write(first), first.size());
    }
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  99999"));
    // The last position holds NUL bytes, not the blank record, so it is a call
    // that the browser's count leaves out.
    QTRY_COMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen[0].text.contains(QLatin1String("holds 100000 calls, and the browser can show 99999")),
             qPrintable(boxes.seen[0].text));
    click(window, "cmdNext");
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  3 of  99999"));
    QCOMPARE(shown(window, "cboCompany"), QString(20, QChar(0x2400))); // a record of NUL bytes
    click(window, "cmdBack");
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Second"));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(QFileInfo(PhoneData::DataFileName).size(), positions * PhoneData::RecordLength);
    QCOMPARE(storedRecord(3), QByteArray(PhoneData::RecordLength, '\0'));
}

void TestRecordBrowser::captionNumbers_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // A number that is not negative gets a space in the sign's place, so the captions line up with
    // their doubled spaces.
    QTest::newRow("zero has a leading space") << 0 << QStringLiteral(" 0");
    QTest::newRow("ten has a leading space") << 10 << QStringLiteral(" 10");
    QTest::newRow("minus one has its sign only") << -1 << QStringLiteral("-1");
}

void TestRecordBrowser::captionNumbers()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(frmRecords::captionNumber(number), text);
}

void TestRecordBrowser::writeBackKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("problemShown");

    // Builds one stored record from its leading fields. value() gives an empty array for a field
    // that is left out, and the resize pads each field with spaces to its width, so the result has
    // the full record length.
    auto record = [](const QList<QByteArray> &fields) {
        QByteArray bytes;
        for (int i = 0; i < 8; ++i) {
            QByteArray field = fields.value(i);
            field.resize(PhoneData::fieldWidth(PhoneData::AllFields[i]), ' ');
            bytes += field;
        }
        return bytes;
    };

    // Only spaces at the start of a field go. The tab stays, as do double spaces inside a text,
    // and the field is padded again at its end to keep its width. The box also hides the trailing
    // spaces, which remain in the file.
    QTest::newRow("leading spaces are dropped, the rest kept")
        << record({"  Acme  Ltd", "\tTabbed", "  1:05", " 12/22", "   Two  spaces  "})
        << record({"Acme  Ltd", "\tTabbed", "1:05", "12/22", "Two  spaces  "}) << QStringLiteral("Two  spaces");
    QTest::newRow("CR LF line breaks") << record({"Acme", "", "", "", "one\r\ntwo\r\n"})
                                       << record({"Acme", "", "", "", "one\r\ntwo\r\n"})
                                       << QStringLiteral("one\ntwo\n");
    // LF followed by CR is two breaks, not one, so an empty line appears between c and d. All the
    // kinds look alike on show, so the stored bytes cannot be recovered from the displayed text
    // alone.
    QTest::newRow("lone CR and lone LF")
        << record({"Acme", "", "", "", "a\rb\nc\n\rd"}) << record({"Acme", "", "", "", "a\rb\nc\n\rd"})
        << QStringLiteral("a\nb\nc\n\nd");
    // The length is given because the text holds NUL bytes; without it the array would end before
    // its first character.
    const QByteArray nuls("\0x\0\0y\0", 6);
    QTest::newRow("NUL bytes and other controls")
        << record({"Acme", "", "", "", nuls + "\x01\x1f\x7f"}) << record({"Acme", "", "", "", nuls + "\x01\x1f\x7f"})
        << QString::fromUtf16(u"\u2400x\u2400\u2400y\u2400\u2401\u241f\u2421");

    // Every byte value but the space, across the long fields.
    QByteArray all;
    // This gives 255 bytes: the first 250 fill the problem field and the remaining 5 start the
    // response field.
    for (int b = 0; b < 256; ++b) {
        if (b != ' ')
            all.append(char(b));
    }
    const QByteArray allFields = record({"Acme", "", "", "", all.left(250), all.mid(250)});
    // A null string, unlike an empty one, tells the test to skip the check of the displayed text.
    QTest::newRow("every byte of the code page") << allFields << allFields << QString();
}

void TestRecordBrowser::writeBackKeepsEveryByte()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    QFETCH(QString, problemShown);
    // A row built with the wrong length would shift the records after it and make the later checks
    // misleading.
    QCOMPARE(stored.size(), PhoneData::RecordLength);

    const QByteArray second = PhoneData::encodeRecord(call(QStringLiteral("Second")));
    writeDataFile(stored + second + QByteArray(PhoneData::RecordLength, ' '));
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    if (!problemShown.isNull())
        QCOMPARE(shown(window, "txtProblem"), problemShown);

    click(window, "cmdNext"); // writes record 1 back
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  2"));
    QCOMPARE(storedRecord(1), expected);
    click(window, "cmdBack"); // and record 2, which is unchanged
    QCOMPARE(storedRecord(2), second);
    click(window, "cmdNext"); // record 1 once more, now already left-aligned
    QCOMPARE(storedRecord(1), expected);
    QCOMPARE(boxes.seen.size(), 0);
    // Three writes have gone to two records, and the file is still 3 * 830 = 2490 bytes long, so
    // nothing was appended.
    QCOMPARE(dataFile().size(), 3 * PhoneData::RecordLength);
}

void TestRecordBrowser::writeBackLeavesCallsAppendedMeanwhile()
{
    writeDataFile(threeCalls());
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);

    PhoneData::AppendResult placed;
    QVERIFY(PhoneData::AppendCall(call(QStringLiteral("Newcomer")), placed));
    // The new call took the place of the trailing blank record at position 4, and a new blank
    // record followed it.
    QCOMPARE(placed.callPosition, 4);

    click(window, "cmdNext");
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  3 of  3"));
    click(window, "cmdNext"); // the limit counted at load still holds
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("End of file!"));
    click(window, "cmdBack");
    click(window, "cmdBack");

    // The write-backs touched positions 1 to 3 only: the first 2490 bytes are the old calls,
    // followed by the call that arrived meanwhile and the blank record.
    QCOMPARE(dataFile(), threeCalls().left(qsizetype(3) * PhoneData::RecordLength)
                             + PhoneData::encodeRecord(call(QStringLiteral("Newcomer")))
                             + QByteArray(PhoneData::RecordLength, ' '));
}

void TestRecordBrowser::viewRecordsWhileOpenStartsAfresh()
{
    // The third call starts with spaces as a marker: if the old window wrote its record back while
    // being replaced, they would be gone.
    const QByteArray bytes =
        fileOf({call(QStringLiteral("Acme")), call(QStringLiteral("Borealis")), call(QStringLiteral("  Corvid"))});
    writeDataFile(bytes);
    QWidget *main = m_app->start();
    QVERIFY(main);
    auto *viewRecords = child<QPushButton>(main, "cmdViewRecords");
    QVERIFY(viewRecords);

    QTest::mouseClick(viewRecords, Qt::LeftButton);
    // QPointer turns null when the window is destroyed, which is how the test sees later that the
    // old window has gone.
    QPointer<QWidget> first = m_app->windows().window(WindowKey::Records);
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowActive(first));
    click(first, "cmdNext");
    click(first, "cmdNext");
    QCOMPARE(first->windowTitle(), QStringLiteral("Record  3 of  3"));
    // Taken while record 3 is on show and not yet written back.
    const QByteArray atThree = dataFile();

    QTest::mouseClick(viewRecords, Qt::LeftButton);
    QTRY_VERIFY(!first); // the old window is destroyed, not reused
    QWidget *second = m_app->windows().window(WindowKey::Records);
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QCOMPARE(second->windowTitle(), QStringLiteral("Record  1 of  3"));
    QCOMPARE(shown(second, "cboCompany"), QStringLiteral("Acme"));
    QCOMPARE(dataFile(), atThree); // record 3 keeps its leading spaces
    QVERIFY(storedRecord(3).startsWith("  Corvid"));
}

void TestRecordBrowser::closingWritesNothing_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("title-bar close") << false;
}

void TestRecordBrowser::closingWritesNothing()
{
    QFETCH(bool, byButton);
    // Both calls start with spaces. Next strips those of record 1, which proves that writing back
    // works; those of record 2 must survive, as closing is not a move.
    const QByteArray bytes = fileOf({call(QStringLiteral("  Acme")), call(QStringLiteral("  Borealis"))});
    writeDataFile(bytes);
    QPointer<QWidget> window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    const QByteArray afterMove = dataFile();
    QVERIFY(afterMove != bytes);
    if (byButton)
        click(window, "cmdClose");
    else
        window->close();
    // A closed window is deleted later from the event loop, so its end is waited for.
    QTRY_VERIFY(!window);
    // The registry must forget the window as well, or View records would be handed a dead one.
    QVERIFY(!m_app->windows().window(WindowKey::Records));
    QCOMPARE(dataFile(), afterMove); // record 2 keeps its leading spaces
}

void TestRecordBrowser::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");    // the caption afterwards, empty once closed
    QTest::addColumn<QString>("question"); // the box it asked, if any
    QTest::newRow("Enter on Next") << "cmdNext" << int(Qt::Key_Return) << "Record  3 of  3"
                                   << "";
    QTest::newRow("keypad Enter on Back") << "cmdBack" << int(Qt::Key_Enter) << "Record  1 of  3"
                                          << "";
    QTest::newRow("Enter on Delete all asks first") << "cmdDeleteAll" << int(Qt::Key_Return) << "Record  2 of  3"
                                                    << "Are you sure you want to delete all the records?";
    QTest::newRow("Enter on Close") << "cmdClose" << int(Qt::Key_Return) << ""
                                    << "";
}

void TestRecordBrowser::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, title);
    QFETCH(QString, question);
    writeDataFile(threeCalls());
    QPointer<QWidget> window = openBrowser();
    QVERIFY(window);
    // Starts from the middle record, so that both Next and Back have somewhere to go.
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    BoxAnswerer boxes({QMessageBox::No});
    // The local string of the same name hides the helper function, hence the leading colons.
    QPushButton *pressed = ::button(window, button.toLatin1().constData());
    pressed->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), pressed);

    // A real keypad Enter arrives with the keypad modifier, so the test sends it in the same way.
    QTest::keyClick(pressed, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (!question.isEmpty())
        QTRY_COMPARE(boxes.seen.size(), 1);
    // Checked in every row, so a button that raised an unexpected box fails as well.
    QCOMPARE(boxes.seen.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        QCOMPARE(boxes.seen[0].text, question);
    if (title.isEmpty()) {
        QTRY_VERIFY(!window);
    } else {
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), title);
    }
}

void TestRecordBrowser::loadFailuresAreToldAndLeaveOnlyClose_data()
{
    QTest::addColumn<bool>("folderRemoved");
    QTest::newRow("the folder is gone: the file cannot be created") << true;
    QTest::newRow("the data file is a folder: record 1 cannot be read") << false;
}

void TestRecordBrowser::loadFailuresAreToldAndLeaveOnlyClose()
{
    QFETCH(bool, folderRemoved);
    const QString gone = m_dir->filePath(QStringLiteral("gone"));
    if (folderRemoved) {
        // Linux lets a process remain in a folder that has been removed, but no new file can be
        // created there. This makes the creation fail whatever rights the user has.
        QVERIFY(QDir().mkdir(gone));
        QVERIFY(QDir::setCurrent(gone));
        QVERIFY(QDir().rmdir(gone));
    } else {
        // A folder under the data file's name exists, so nothing has to be created, and the
        // failure comes when it is read as a file.
        QVERIFY(QDir().mkdir(PhoneData::DataFileName));
    }

    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY2(boxes.seen[0].text.contains(PhoneData::DataFileName), qPrintable(boxes.seen[0].text));

    QCOMPARE(window->windowTitle(), EmptyCaption);
    for (const char *name : {"cmdNext", "cmdBack", "cmdDeleteAll"})
        QVERIFY(!button(window, name)->isEnabled());
    QVERIFY(button(window, "cmdClose")->isEnabled());
    QVERIFY(window->isVisible());
    // Steps out of the removed folder and back to one that exists before the test is taken down.
    if (folderRemoved)
        QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestRecordBrowser::failedWriteBackStaysPut_data()
{
    QTest::addColumn<int>("cutTo"); // -1: the file is removed
    QTest::newRow("file removed from outside is not recreated") << -1;
    // Record 2 covers bytes 830 to 1659, so a cut at 1245 leaves only half of it.
    QTest::newRow("file cut short is not filled up") << 1245;
}

void TestRecordBrowser::failedWriteBackStaysPut()
{
    QFETCH(int, cutTo);
    writeDataFile(threeCalls());
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));

    if (cutTo < 0)
        QVERIFY(QFile::remove(PhoneData::DataFileName));
    else
        QVERIFY(QFile::resize(PhoneData::DataFileName, cutTo));
    const QByteArray before = dataFile();

    // Next and Back both have to store the shown record before moving, so both fail in the same
    // way and neither moves. Borealis has no leading spaces, so the error is reported even though
    // the record itself is unchanged.
    for (const char *move : {"cmdNext", "cmdBack"}) {
        const qsizetype seenBefore = boxes.seen.size();
        click(window, move);
        QTRY_COMPARE(boxes.seen.size(), seenBefore + 1);
        const SeenBox &box = boxes.seen.last();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.contains(PhoneData::DataFileName), qPrintable(box.text));
        QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
        QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Borealis"));
        QCOMPARE(window->focusWidget(), child<QPlainTextEdit>(window, "cboCompany"));
        QCOMPARE(dataFile(), before);
    }
    // The removed file stays removed, and the shortened one is still there.
    QCOMPARE(QFile::exists(PhoneData::DataFileName), cutTo >= 0);
}

void TestRecordBrowser::writeProtectedFileIsToldAndKept()
{
    if (::geteuid() == 0)
        return TestSupport::checkAsNobody(this);
    // Record 1's write-back would drop its leading spaces, so it cannot be made.
    writeDataFile(fileOf(
        {call(QStringLiteral("  Acme")), call(QStringLiteral("  Borealis")), call(QStringLiteral("Corvid"))}));
    QVERIFY(::chmod(QFile::encodeName(PhoneData::DataFileName).constData(), 0444) == 0);
    const QByteArray before = dataFile();

    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Acme"));
    click(window, "cmdNext");
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Dialvane"));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
    QVERIFY2(boxes.seen[0].text.contains(PhoneData::DataFileName), qPrintable(boxes.seen[0].text));
    QVERIFY2(boxes.seen[0].text.contains(QLatin1String("write-protected")), qPrintable(boxes.seen[0].text));
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Borealis"));
    // Told once: the next write-back that cannot be made pages on in silence.
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  3 of  3"));
    click(window, "cmdBack");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(dataFile(), before);
}

void TestRecordBrowser::deleteAllAsksFirst_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("byAccessKey");
    QTest::newRow("No changes nothing") << QMessageBox::No << false;
    QTest::newRow("Alt+D, No: back on Delete all, which asked") << QMessageBox::No << true;
    QTest::newRow("Yes deletes and reloads empty") << QMessageBox::Yes << false;
    QTest::newRow("Alt+D, Yes") << QMessageBox::Yes << true;
}

void TestRecordBrowser::deleteAllAsksFirst()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, byAccessKey);
    writeDataFile(
        fileOf({call(QStringLiteral("  Acme")), call(QStringLiteral("Borealis")), call(QStringLiteral("Corvid"))}));
    BoxAnswerer boxes({answer});
    QPointer<QWidget> window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    const QByteArray before = dataFile();

    if (byAccessKey)
        QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);
    else
        click(window, "cmdDeleteAll");
    QTRY_COMPARE(boxes.seen.size(), 1);
    const SeenBox &confirm = boxes.seen[0];
    QCOMPARE(confirm.text, QStringLiteral("Are you sure you want to delete all the records?"));
    QCOMPARE(confirm.title, QStringLiteral("Confirm file delete"));
    QCOMPARE(confirm.icon, QMessageBox::Question);
    QCOMPARE(confirm.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(confirm.defaultButton, QMessageBox::Yes);

    if (answer == QMessageBox::No) {
        QCOMPARE(dataFile(), before);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
        QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Borealis"));
        QCOMPARE(trashed(), QStringList());
        QTRY_COMPARE(window->focusWidget(), window->findChild<QWidget *>(QStringLiteral("cmdDeleteAll")));
        return;
    }
    QTRY_VERIFY(!window);
    // Gone from the working folder, but the old calls wait in the trash.
    QCOMPARE(trashed(), QStringList{PhoneData::DataFileName});
    QFile old(m_home.filePath(QStringLiteral("data/Trash/files/")) + PhoneData::DataFileName);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    QWidget *fresh = m_app->windows().window(WindowKey::Records);
    QVERIFY(fresh);
    QVERIFY(QTest::qWaitForWindowActive(fresh));
    QCOMPARE(dataFile(), QByteArray());
    QVERIFY(QFile::exists(PhoneData::DataFileName));
    QCOMPARE(fresh->windowTitle(), EmptyCaption);
    for (const char *name : {"cmdNext", "cmdBack", "cmdDeleteAll"})
        QVERIFY(!button(fresh, name)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), button(fresh, "cmdClose"));
    QCOMPARE(shown(fresh, "cboCompany"), QString());
    QCOMPARE(boxes.seen.size(), 1);
}

void TestRecordBrowser::deleteOfARemovedFileFails()
{
    writeDataFile(threeCalls());
    // The first answer is for the question and the second closes the error box that follows.
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});
    QPointer<QWidget> window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    QVERIFY(QFile::remove(PhoneData::DataFileName));

    click(window, "cmdDeleteAll");
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Error deleting records"));
    QCOMPARE(boxes.seen[1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(window);
    // The same window is still registered, so a failed deletion leads to no reload and the user
    // keeps the call on show.
    QCOMPARE(m_app->windows().window(WindowKey::Records), window.data());
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Borealis"));
    QVERIFY(!QFile::exists(PhoneData::DataFileName));
}

namespace {

// Another copy of the program holding the data file's lock, as an open file
// description of this process stands for it.
class OtherCopysLock
{
public:
    // Opens without creating, so the data file must exist already; otherwise the descriptor is -1
    // and held() is false.
    OtherCopysLock() : m_fd(::open(QFile::encodeName(PhoneData::DataFileName).constData(), O_RDWR | O_CLOEXEC))
    {
        // Zero start and length cover the whole file, however far it grows. The process id in the
        // structure has to be 0 for this kind of lock.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // An open-file-description lock belongs to this one open, so it conflicts with the
        // program's own lock although both are in one process; an ordinary record lock would not.
        // The call does not wait: if the file is locked already, held() is false.
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
    }
    ~OtherCopysLock() { release(); }
    // A copy would close the same descriptor a second time.
    OtherCopysLock(const OtherCopysLock &) = delete;
    OtherCopysLock &operator=(const OtherCopysLock &) = delete;

    // Tells whether the lock was obtained at the start; it stays true after release().
    bool held() const { return m_held; }
    // Closing the only descriptor drops the lock. The descriptor is then set to -1, so the
    // destructor can call this again after a test has released early.
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

// This copy waits that long for another's lock, until the end of the scope.
class LockWait
{
public:
    explicit LockWait(std::chrono::milliseconds wait) { PhoneData::detail::setLockWait(wait); }
    // Sets five seconds and not whatever wait was in force before, so nesting two of these would
    // not bring back the outer one's value.
    ~LockWait() { PhoneData::detail::setLockWait(std::chrono::milliseconds(5000)); }
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;
};

} // namespace

void TestRecordBrowser::busyFileIsToldAsBusyAndOpensOnceFree()
{
    writeDataFile(threeCalls());
    OtherCopysLock other;
    QVERIFY(other.held());
    // Keeps the test short: the load gives up after a tenth of a second.
    const LockWait wait(std::chrono::milliseconds(100));

    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("busy"))
                 && boxes.seen[0].text.contains(
                     QStringLiteral("another copy of Dialvane is writing to PrevCallers.dat")),
             qPrintable(boxes.seen[0].text));
    // The file holds three calls: the browser does not say it holds none.
    QCOMPARE(window->windowTitle(), QStringLiteral("View records - PrevCallers.dat is busy"));
    for (const char *name : {"cmdNext", "cmdBack", "cmdDeleteAll"})
        QVERIFY(!button(window, name)->isEnabled());
    // The refused load left the file's contents alone.
    QCOMPARE(dataFile(), threeCalls());

    // Once the other copy lets go, View records shows them.
    other.release();
    window = openBrowser();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  3"));
    // Still the one box from the first attempt, so the second load had nothing to report.
    QCOMPARE(boxes.seen.size(), 1);
}

void TestRecordBrowser::windowsKeepAnsweringWhileTheLockIsWaitedFor()
{
    writeDataFile(threeCalls());
    OtherCopysLock other;
    QVERIFY(other.held());
    // Far longer than the case may take: only the other copy letting go,
    // from a timer that fires during the wait, ends it.
    const LockWait wait(std::chrono::minutes(2));

    bool fired = false;
    PhoneData::Status meanwhile;
    // Nothing handles events before the browser opens, so this timer can fire only if the wait for
    // the lock keeps the event loop going.
    QTimer::singleShot(20, [&] {
        fired = true;
        // Another operation asked for while one waits fails at once.
        std::int32_t length = 0;
        // This must return at once. The release comes after it in the same callback, so a call
        // that waited here would hold up the very release it was waiting for.
        meanwhile = PhoneData::DataFileLength(length);
        other.release();
    });
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QVERIFY(fired);
    QVERIFY(!meanwhile);
    // The error says busy, which lets a caller tell this refusal from a real fault in the file.
    QCOMPARE(meanwhile.error, EBUSY);
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  3"));
    // The wait ended well, so the user sees the calls and no error box.
    QCOMPARE(boxes.seen.size(), 0);
}

void TestRecordBrowser::failedReloadAfterDeleteIsToldOnce_data()
{
    // The browser must not depend on how the reload is wired to it.
    QTest::addColumn<Qt::ConnectionType>("connection");
    // With a direct connection the reload runs inside the old window's delete handler; with a
    // queued one it runs later from the event loop.
    QTest::newRow("direct connection") << Qt::DirectConnection;
    QTest::newRow("queued connection") << Qt::QueuedConnection;
}

void TestRecordBrowser::failedReloadAfterDeleteIsToldOnce()
{
    QFETCH(Qt::ConnectionType, connection);
    // The folder disappears between the deletion and the reload, so the
    // fresh load cannot create the data file again.
    const QString gone = m_dir->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(gone));
    QVERIFY(QDir::setCurrent(gone));
    writeDataFile(threeCalls());

    // A registry of the test's own takes the place of the application's, so that the test can
    // choose the connection type and step in before the reload.
    WindowRegistry registry;
    // The function refers to itself by reference, because each window it makes has to be able to
    // ask for its own successor. The argument decides how a failed load is worded.
    std::function<QWidget *(frmRecords::LoadFailure)> make = [&](frmRecords::LoadFailure loadFailure) {
        auto *window = new frmRecords(loadFailure);
        QObject::connect(
            window, &frmRecords::reloadRequested, &registry,
            [&, gone](frmRecords::LoadFailure next) {
                // The deletion has moved the data file away, so the folder is empty and can be
                // removed. The process still sits in it, so the reload cannot create the file.
                QDir().rmdir(gone);
                // Passes on the value that the old window sent with its request. Through it, the
                // new window's failed load is told as an error in deleting and not in its own
                // words.
                registry.reload(WindowKey::Records, [&make, next] { return make(next); });
            },
            connection);
        return window;
    };
    // A first opening has no deletion behind it, so a failure there is told in the load's own
    // words.
    registry.define(WindowKey::Records, [&make] { return make(frmRecords::LoadFailure::OwnWords); });
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});
    QPointer<QWidget> window = registry.show(WindowKey::Records);
    QVERIFY(window);
    click(window, "cmdDeleteAll");
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Error deleting records"));
    QCOMPARE(boxes.seen[1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
    // Gives a second error box time to appear, since a queued reload could raise one late.
    QTest::qWait(50);
    QCOMPARE(boxes.seen.size(), 2);

    QWidget *fresh = registry.window(WindowKey::Records);
    QVERIFY(fresh);
    // A new window took the old one's place even though its load failed.
    QVERIFY(fresh != window.data());
    QCOMPARE(fresh->windowTitle(), EmptyCaption);
    QVERIFY(!button(fresh, "cmdDeleteAll")->isEnabled());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestRecordBrowser::anotherCopysChangeIsNotWrittenOver()
{
    writeDataFile(threeCalls());
    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  3"));

    // Another copy deletes all and stores two calls while record 1 is shown.
    QVERIFY(PhoneData::DeleteDataFile());
    PhoneData::AppendResult placed;
    QVERIFY(PhoneData::AppendCall(call(QStringLiteral("Dunmore")), placed));
    QVERIFY(PhoneData::AppendCall(call(QStringLiteral("Eskdale")), placed));
    // What the other copy left behind: two calls and the blank record, which must stay as they are
    // from here on.
    const QByteArray theirs = dataFile();

    // Next would first store Acme at position 1, where Dunmore now stands. The browser has to
    // notice the change before writing.
    click(window, "cmdNext");
    QTRY_COMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen[0].text.contains(QLatin1String("Another program has changed the data file")),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QCOMPARE(dataFile(), theirs);
    // Read afresh: the other copy's first call, of its two.
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  1 of  2"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Dunmore"));
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  2"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Eskdale"));
    QCOMPARE(boxes.seen.size(), 1);
    // The second Next stored Dunmore as it was read, so the other copy's bytes are still intact.
    QCOMPARE(dataFile(), theirs);
}

void TestRecordBrowser::writeProtectedFileCanBePagedThrough()
{
    if (::geteuid() == 0)
        return TestSupport::checkAsNobody(this);
    // Stored as the browser would write them back, so no write is needed.
    writeDataFile(threeCalls());
    QVERIFY(::chmod(QFile::encodeName(PhoneData::DataFileName).constData(), 0444) == 0);
    const QByteArray before = dataFile();

    BoxAnswerer boxes;
    QWidget *window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    click(window, "cmdNext");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  3 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Corvid"));
    click(window, "cmdBack");
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    // No error came up: a record whose bytes would stay the same is not written, so the missing
    // write permission does not matter.
    QCOMPARE(boxes.seen.size(), 0);
    QCOMPARE(dataFile(), before);
}

void TestRecordBrowser::deleteAllKeepsAWriteProtectedFile_data()
{
    // What forbids the deletion: the folder, or the file itself (where the
    // folder would allow the removal).
    QTest::addColumn<bool>("protectFolder");
    QTest::newRow("a write-protected folder") << true;
    QTest::newRow("a write-protected file") << false;
}

void TestRecordBrowser::deleteAllKeepsAWriteProtectedFile()
{
    if (::geteuid() == 0)
        return TestSupport::checkAsNobody(this);
    QFETCH(bool, protectFolder);
    const QByteArray bytes = threeCalls();
    writeDataFile(bytes);
    const QByteArray folder = QFile::encodeName(m_dir->path());
    // On Linux, removing a name needs write permission on the folder and not on the file. The
    // folder row is therefore refused by the system, while in the file row the program has to
    // respect the protection itself.
    if (protectFolder)
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
    else
        QVERIFY(::chmod(QFile::encodeName(PhoneData::DataFileName).constData(), 0444) == 0);

    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});
    QPointer<QWidget> window = openBrowser();
    QVERIFY(window);
    click(window, "cmdNext");
    click(window, "cmdDeleteAll");
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Error deleting records"));
    QCOMPARE(boxes.seen[1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Record  2 of  3"));
    QCOMPARE(shown(window, "cboCompany"), QStringLiteral("Borealis"));
    // Both the move and the failed deletion left the bytes alone, as these calls have no leading
    // spaces to drop.
    QCOMPARE(dataFile(), bytes);
    // Gives the folder its write permission back; without it the data file inside could not be
    // removed when the test is taken down.
    QVERIFY(::chmod(folder.constData(), 0755) == 0);
}

QTEST_MAIN(TestRecordBrowser)
#include "tst_record_browser.moc"
