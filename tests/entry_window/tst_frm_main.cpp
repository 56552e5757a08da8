// SPDX-License-Identifier: MIT
#include "accessible.h"
#include "as_nobody.h"
#include "controls.h"
#include "file_size_limit.h"
#include "files.h"
#include "frm_main.h"
#include "locale_time.h"
#include "message_boxes.h"
#include "text_fit.h"
#include "text_layout.h"
#include "twips.h"
#include "widgets.h"
#include "working_directory.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using TestSupport::BoxAnswerer;
using TestSupport::FileSizeLimit;
using TestSupport::SeenBox;
using TestSupport::shownText;

namespace {

// 2026-12-22 13:05:09 UTC; the test runs in UTC.
constexpr std::time_t Afternoon = 1797944709;

// The record layout, written out here so that a wrong width or order in the
// program shows as a wrong byte.
const int Widths[8] = {20, 20, 10, 10, 250, 250, 250, 20};
// The sum of Widths: 20 + 20 + 10 + 10 + 250 + 250 + 250 + 20. The fields start at bytes 0, 20,
// 40, 50, 60, 310, 560 and 810. The type is the one QByteArray::size() returns, so file sizes
// compare without a cast.
constexpr qsizetype RecordBytes = 830;

// Cuts to the width first and then fills with spaces, so the count of spaces cannot be negative.
// "Axe" at width 20 gets 17 spaces, and an empty value becomes all spaces.
QByteArray padded(QByteArray bytes, int width)
{
    bytes = bytes.left(width);
    bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

// Builds one expected record from the fields in the order of Widths. value() gives an empty array
// for an index past the end, so a short list leaves its last fields blank.
QByteArray record(const QList<QByteArray> &fields)
{
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes += padded(fields.value(i), Widths[i]);
    return bytes;
}

const QByteArray BlankRecord(RecordBytes, ' ');

// The name is relative and is looked up in the current directory, which is why each test needs its
// own working directory from init().
QByteArray dataFile()
{
    return TestSupport::fileBytes(QStringLiteral("PrevCallers.dat"));
}

// A file of no bytes counts as existing, so this is a stronger check for "nothing was written"
// than looking at the contents.
bool dataFileExists()
{
    return QFile::exists(QStringLiteral("PrevCallers.dat"));
}

// Both message texts are compared whole, down to the line breaks and the run of spaces in the
// second one.
const QString SavedText = QStringLiteral("Data saved successfully");
const QString FailedText = QStringLiteral("Error writing data to that file, the data wasn't saved!\r\n\r\n"
                                          "Possible reason:   File is write protected");

// The two waiting states look just like the state before them: the clock is still hidden or still
// shown. Only the running slide timer tells them apart, as verifyClockState() spells out.
enum class ClockState { Hidden, WaitingToMoveIn, Shown, WaitingToMoveOut };
// How the focus reaches a box.
enum class Arrival { Tab, Backtab, MouseClick };
// Which request a menu command makes.
enum class Request { About, Complain, Exit };
// What a key does beyond the focused box.
enum class KeyOutcome { Nothing, Saved, Cleared, Records };

} // namespace

// The four enums are columns in data tables and must be known to the meta-type system. The macros
// need global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ClockState)
Q_DECLARE_METATYPE(Arrival)
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(KeyOutcome)

class TestFrmMain : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, for the time zone and locale of the whole process. init() runs
    // again for each row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void controlsStandAtTheirDesignPlaces_data();
    void controlsStandAtTheirDesignPlaces();
    void windowAndControlDesign();
    void tabOrderFollowsTheTabIndexes();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();

    void submitStoresEachFieldAtItsWidth_data();
    void submitStoresEachFieldAtItsWidth();
    void submitTwiceStoresTwoIdenticalRecords();
    void untouchedFormStoresThePrompts_data();
    void untouchedFormStoresThePrompts();
    void clearEmptiesTheFormAndLeavesTheFile();
    void failedSubmitKeepsFileAndFormThenSucceeds_data();
    void failedSubmitKeepsFileAndFormThenSucceeds();
    void writeProtectedFileFailsUntilUnprotected();

    void focusArrivalFillsTimeAndDate_data();
    void focusArrivalFillsTimeAndDate();
    void reenteringTheTimeRefreshesIt();
    void reactivatingTheWindowDoesNotRefill();
    void loneAltThenAnAccessKeyKeepsTheTime();
    void usTimeIsStoredInTenCharacters_data();
    void usTimeIsStoredInTenCharacters();

    void callTakerShortcut_data();
    void callTakerShortcut();
    void callTakerListFollowsTheShortcut_data();
    void callTakerListFollowsTheShortcut();

    void menuTree_data();
    void menuTree();
    void menuCommandsEmitTheirRequests_data();
    void menuCommandsEmitTheirRequests();
    void exitStopsTheClockAndWritesNothing();
    void accessKeysReachMenuCommands();
    void keysAsOnTheDesktop_data();
    void keysAsOnTheDesktop();
    void callTakerListShowsEveryNameWithoutAScrollBar();
    void fontSizeSetsTheSevenEntryFieldsOnly_data();
    void fontSizeSetsTheSevenEntryFieldsOnly();
    void layoutFollowsTheText_data();
    void layoutFollowsTheText();
    void normalSizeGivesTheDesignOuterSize_data();
    void normalSizeGivesTheDesignOuterSize();
    void normalSizeGrowsWithTheText();

    void clockTimersAsDesigned();
    void clockStateAfterSteps_data();
    void clockStateAfterSteps();
    void clockKeepsItsLastTimeWhileHidden();
    void clockRunsOnItsRealTimers();
    void fontSizeLeavesTheShownClockAlone();

private:
    // The caller owns the window through the returned pointer and has to keep it for as long as it
    // uses the plain frmMain pointer taken from it.
    std::unique_ptr<frmMain> openWindow();
    template <typename T>
    T *control(frmMain *window, const char *name);
    void typeInto(QWidget *box, const QString &text);
    void verifyClockState(frmMain *window, ClockState state);

    // The time the window under test reads. Its clock function fetches this member at each call,
    // so a test moves time on by assigning to it.
    std::time_t m_now = Afternoon;
    TestSupport::WorkingDirectory *m_dir = nullptr;
    // A copy and not the pointer from setlocale(), because a later setlocale() call may overwrite
    // the string that pointer refers to.
    std::string m_savedLocale;
    // False on a machine without en_US.UTF-8. Tests then compare with LocaleTime's own output or
    // skip.
    bool m_haveUsLocale = false;
};

void TestFrmMain::initTestCase()
{
    // The program's own font, which the design's twips fit.
    QApplication::setFont(TextLayout::designFont());
    qputenv("TZ", "UTC");
    tzset();
    m_savedLocale = std::setlocale(LC_TIME, nullptr);
    m_haveUsLocale = std::setlocale(LC_TIME, "en_US.UTF-8") != nullptr;
}

void TestFrmMain::cleanupTestCase()
{
    std::setlocale(LC_TIME, m_savedLocale.c_str());
}

// Tests move m_now on, so it is put back before each row.
void TestFrmMain::init()
{
    m_now = Afternoon;
    m_dir = new TestSupport::WorkingDirectory;
    QVERIFY(m_dir->isValid());
}

void TestFrmMain::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

// Makes a window whose clock reads m_now through the captured this pointer, shows it and waits for
// activation. It returns a value, so QVERIFY cannot be used; a window that stays inactive gives a
// warning and the test goes on.
std::unique_ptr<frmMain> TestFrmMain::openWindow()
{
    auto window = std::make_unique<frmMain>([this] { return m_now; });
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the entry window did not become active");
    return window;
}

// Finds a control by name and type, and logs the name when there is none. The type has to fit the
// real class: cboCompany, for one, is fetched as a QLineEdit in spite of its prefix, while cboCall
// is a QComboBox.
template <typename T>
T *TestFrmMain::control(frmMain *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no control named %s", name);
    return found;
}

// Puts the focus in the box as Tab would, replaces its whole text by typing,
// and presses Enter where the text has a line break.
void TestFrmMain::typeInto(QWidget *box, const QString &text)
{
    // Focus comes first because arriving in txtTime or txtDate fills the box with the current time
    // or date. Selecting and deleting afterwards removes that text before the wanted text is
    // typed.
    box->setFocus(Qt::TabFocusReason);
    QWidget *keys = box;
    // A combo box hands its typing to an inner line edit, so the keys are sent there.
    if (auto *combo = qobject_cast<QComboBox *>(box))
        keys = combo->lineEdit();
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_Delete);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Return is pressed between lines only, never before the first. "x\ny" becomes two lines in a
    // multi-line box, but in a single-line box, where Return adds no text, it ends up as "xy".
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(keys, Qt::Key_Return);
        for (QChar ch : lines[i]) {
            // keyClicks() goes through Latin-1, which has no euro sign.
            if (ch.unicode() < 0x80)
                QTest::keyClick(keys, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, keys, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

void TestFrmMain::controlsStandAtTheirDesignPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    const auto row = [](const char *name, const char *caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption);
    };
    row("lblCompany", "Company:");
    row("cboCompany", "");
    row("lblPerson", "Caller:");
    row("txtCaller", "");
    row("lblTime", "Time:");
    row("txtTime", "");
    row("lblDate", "Date:");
    row("txtDate", "");
    row("lblProblem", "Problem:");
    row("txtProblem", "");
    row("lblResponse", "Response:");
    row("txtResponse", "");
    row("lblAction", "Action:");
    row("txtAction", "");
    row("lblCall", "Call taken by:");
    row("cboCall", "(Select a name)");
    row("cmdSubmit", "&Submit");
    row("cmdClear", "Clear");
    row("cmdViewRecords", "&View records");
    row("txtTimeNow", "");
}

void TestFrmMain::controlsStandAtTheirDesignPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    auto window = openWindow();
    auto *widget = control<QWidget>(window.get(), name.toLatin1().constData());
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), QStringLiteral("clientArea"));
    // With the design font the twips are the pixels, 15 to the pixel.
    const QRectF twips = Controls::designPlace(widget);
    QVERIFY(!twips.isNull());
    QCOMPARE(widget->geometry(), Twips::toRect(twips.x(), twips.y(), twips.width(), twips.height()));

    QCOMPARE(shownText(widget), caption);
}

void TestFrmMain::windowAndControlDesign()
{
    auto window = openWindow();
    frmMain *w = window.get();
    QCOMPARE(w->windowTitle(), QStringLiteral("Dialvane"));
    // One size, read whole (a null image would give no size at all); the
    // desktop's theme has the larger ones.
    QCOMPARE(w->windowIcon().availableSizes(), (QList<QSize>{{48, 48}}));

    // The client area lies below the menu bar and has the design size.
    auto *client = control<QWidget>(w, "clientArea");
    QVERIFY(client);
    QCOMPARE(client->size(), Twips::toSize(frmMain::DesignWidth, frmMain::DesignHeight));
    QCOMPARE(client->mapTo(w, QPoint(0, 0)).y(), w->menuBar()->geometry().bottom() + 1);
    QVERIFY(w->menuBar()->isVisible());

    QCOMPARE(control<QLabel>(w, "lblCompany")->toolTip(), QStringLiteral("nowt"));
    const QList<std::pair<const char *, const char *>> buddies{
        {"lblCompany", "cboCompany"}, {"lblPerson", "txtCaller"},   {"lblTime", "txtTime"},
        {"lblDate", "txtDate"},       {"lblProblem", "txtProblem"}, {"lblResponse", "txtResponse"},
        {"lblAction", "txtAction"},   {"lblCall", "cboCall"}};
    for (const auto &[label, box] : buddies)
        QCOMPARE(control<QLabel>(w, label)->buddy(), control<QWidget>(w, box));

    auto *cboCall = control<QComboBox>(w, "cboCall");
    QVERIFY(cboCall->isEditable());
    QCOMPARE(cboCall->count(), 11);
    QStringList names;
    for (int i = 0; i < cboCall->count(); ++i)
        names << cboCall->itemText(i);
    // Written out, not taken from the list that fills the box: a name
    // changed or moved there must fail here.
    const QStringList designed{"Marwenna",        "Tobias Ferrand",  "Ilse Varga",     "Duncan Achterberg",
                               "Priya Ramaswamy", "Oskar Lindqvist", "Fenella Brooke", "Kwame Asante",
                               "Rosalind Kerr",   "Matteo Bellandi", "Yuki Tanabe"};
    QCOMPARE(names, designed);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 11);

    for (const char *multi : {"txtProblem", "txtResponse", "txtAction"}) {
        auto *box = control<QPlainTextEdit>(w, multi);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    for (const char *button : {"cmdSubmit", "cmdClear", "cmdViewRecords"}) {
        QVERIFY(!control<QPushButton>(w, button)->isDefault());
        QVERIFY(!control<QPushButton>(w, button)->autoDefault());
    }

    auto *clock = control<QLineEdit>(w, "txtTimeNow");
    QVERIFY(!clock->isVisible());
    QVERIFY(clock->isReadOnly());
    QVERIFY(clock->text().isEmpty());
    QCOMPARE(clock->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(!(clock->focusPolicy() & Qt::TabFocus));
    QCOMPARE(clock->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(clock->font().pointSizeF(), 9.75);
    QCOMPARE(clock->font().weight(), QFont::Normal);
    QVERIFY(!clock->font().italic() && !clock->font().underline() && !clock->font().strikeOut());

    QCOMPARE(QApplication::focusWidget(), control<QWidget>(w, "cboCompany"));
    QVERIFY(control<QLineEdit>(w, "cboCompany")->text().isEmpty());
}

// Steps through the eleven stops with Tab, then goes one step back with Shift+Tab from the first
// stop to the last.
void TestFrmMain::tabOrderFollowsTheTabIndexes()
{
    auto window = openWindow();
    const QStringList order{"cboCompany", "txtCaller", "txtTime",   "txtDate",  "txtProblem",    "txtResponse",
                            "txtAction",  "cboCall",   "cmdSubmit", "cmdClear", "cmdViewRecords"};
    auto focused = [] {
        QWidget *f = QApplication::focusWidget();
        // The combo box's text part holds the focus on the combo box's behalf.
        if (f && qobject_cast<QComboBox *>(f->parentWidget()))
            f = f->parentWidget();
        return f ? f->objectName() : QString();
    };
    QCOMPARE(focused(), order.first());
    // The loop runs to the size itself, not one short of it. At i = 11 the remainder is 0, so the
    // last Tab has to come back to cboCompany.
    for (int i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focused(), order[i % order.size()]);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), order.last());
}

void TestFrmMain::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");
    // The label named by the accessibility relation; an empty text means that no such relation is
    // expected.
    QTest::addColumn<QString>("labelledBy");

    QTest::newRow("the window, named by its caption") << "frmMain" << QAccessible::Window << "Dialvane"
                                                      << "";
    QTest::newRow("the company box, named by its label") << "cboCompany" << QAccessible::EditableText << "Company:"
                                                         << "lblCompany";
    QTest::newRow("Time, named by its label") << "txtTime" << QAccessible::EditableText << "Time:"
                                              << "lblTime";
    QTest::newRow("Date, named by its label") << "txtDate" << QAccessible::EditableText << "Date:"
                                              << "lblDate";
    QTest::newRow("a multi-line box, named by its label") << "txtProblem" << QAccessible::EditableText << "Problem:"
                                                          << "lblProblem";
    // Qt names an editable list by its text on Linux; Orca speaks the label
    // from the relation.
    QTest::newRow("the call taker's list, labelled by its label")
        << "cboCall" << QAccessible::ComboBox << "(Select a name)"
        << "lblCall";
    QTest::newRow("Submit, without the access key's mark") << "cmdSubmit" << QAccessible::Button << "Submit"
                                                           << "";
}

void TestFrmMain::accessibleNamesAndRoles()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);
    QFETCH(QString, labelledBy);

    const std::unique_ptr<frmMain> owner = openWindow();
    frmMain *window = owner.get();
    const TestSupport::AccessibleFacts facts = TestSupport::accessibleFacts(window, name);
    QVERIFY(facts.found);
    QCOMPARE(facts.role, role);
    QCOMPARE(facts.name, accessibleName);
    QCOMPARE(facts.labelledBy, labelledBy);
}

// field is an index into the eight fields of the record, and stored is the expected value before
// padding. submitStoresEachFieldAtItsWidth() fills the other seven fields with fixed values, so an
// error that shifts the bytes of a neighbour shows as well.
void TestFrmMain::submitStoresEachFieldAtItsWidth_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("3-character company padded with 17 spaces") << 0 << "Axe" << QByteArray("Axe");
    QTest::newRow("25-character company keeps its first 20")
        << 0 << "Abcdefghij Klmnopqrst Uvwxy" << QByteArray("Abcdefghij Klmnopqrs");
    QTest::newRow("caller") << 1 << "Ada Price" << QByteArray("Ada Price");
    QTest::newRow("11-character time keeps its first 10") << 2 << "10:00:00 AM" << QByteArray("10:00:00 A");
    QTest::newRow("date of exactly 10 characters") << 3 << "12/22/2026" << QByteArray("12/22/2026");
    // The text is 290 letters and then ten digits. The first 250 characters are all letters, so a
    // digit in the record would mean that the wrong part was kept.
    QTest::newRow("300-character problem keeps its first 250")
        << 4 << QString(290, QLatin1Char('p')) + QStringLiteral("0123456789") << QByteArray(250, 'p');
    // One line break on the screen takes two bytes in the file, and these count towards the
    // field's width.
    QTest::newRow("two-line problem stores CR LF between the lines")
        << 4 << "No dial tone\nsince Monday" << QByteArray("No dial tone\r\nsince Monday");
    QTest::newRow("three-line response") << 5 << "Reset\nRetested\nFine" << QByteArray("Reset\r\nRetested\r\nFine");
    // Each of the two characters must take one byte, A0 and 80 as in Windows-1252. In UTF-8 they
    // would take two and three bytes and push the padding along.
    QTest::newRow("euro sign and non-breaking space as code-page bytes")
        << 6 << QString::fromUtf8("Refund 5\u00a0\u20ac") << QByteArray("Refund 5\xa0\x80");
    QTest::newRow("call-taker typed in full") << 7 << "Ilse Varga" << QByteArray("Ilse Varga");
    // Typing only "s" expands to the full name in the box, and it is the expanded name that is
    // stored.
    QTest::newRow("call-taker by its shortcut") << 7 << "s" << QByteArray("Marwenna");
}

void TestFrmMain::submitStoresEachFieldAtItsWidth()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);

    auto window = openWindow();
    frmMain *w = window.get();
    const char *names[8] = {"cboCompany", "txtCaller",   "txtTime",   "txtDate",
                            "txtProblem", "txtResponse", "txtAction", "cboCall"};
    const QStringList defaults{"Northwind", "Bo Lind", "09:15:00", "12/21/2026",
                               "Crackle",   "Checked", "Visit",    "Yuki Tanabe"};
    QList<QByteArray> expected;
    for (int i = 0; i < 8; ++i) {
        const QString text = i == field ? typed : defaults[i];
        typeInto(control<QWidget>(w, names[i]), text);
        expected << (i == field ? stored : defaults[i].toLatin1());
    }
    // Takes the focus to a box other than cboCompany, so that the focus check further down shows
    // what a successful submit does.
    control<QWidget>(w, "txtAction")->setFocus(Qt::TabFocusReason);

    // The list holds one answer for each message box the test expects. It is set up before the
    // click, so that it is ready when the box opens.
    BoxAnswerer boxes({QMessageBox::Ok});
    QTest::mouseClick(control<QPushButton>(w, "cmdSubmit"), Qt::LeftButton);
    QTRY_VERIFY(boxes.box().ran);
    QCOMPARE(boxes.box().text, SavedText);
    QCOMPARE(boxes.box().icon, QMessageBox::NoIcon);
    QCOMPARE(boxes.box().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.box().title, QStringLiteral("Dialvane"));

    const QByteArray bytes = dataFile();
    // One submit leaves two records: the call and a record of spaces behind it, 1660 bytes in all.
    QCOMPARE(bytes.size(), 2 * RecordBytes);
    QCOMPARE(bytes.left(RecordBytes), record(expected));
    QCOMPARE(bytes.mid(RecordBytes), BlankRecord);
    QCOMPARE(w->focusWidget(), control<QWidget>(w, "cboCompany"));

    // The form keeps the call just stored, uncut.
    if (field == 2)
        QCOMPARE(control<QLineEdit>(w, "txtTime")->text(), typed);
    if (field == 4)
        QCOMPARE(control<QPlainTextEdit>(w, "txtProblem")->toPlainText(), typed);
}

// Shows that a new call takes the place of the blank record at the end and that a new blank
// follows it. Two submits give 3 records, 2490 bytes, with no gap between the two calls.
void TestFrmMain::submitTwiceStoresTwoIdenticalRecords()
{
    auto window = openWindow();
    frmMain *w = window.get();
    typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("Contoso"));
    typeInto(control<QWidget>(w, "txtProblem"), QStringLiteral("Echo\non the line"));
    // cboCall was not touched, so its prompt is stored like a typed name, 15 characters and 5
    // spaces.
    const QByteArray call = record({"Contoso", "", "", "", "Echo\r\non the line", "", "", "(Select a name)"});

    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok});
    QTest::mouseClick(control<QPushButton>(w, "cmdSubmit"), Qt::LeftButton);
    QTRY_VERIFY(boxes.box(0).ran);
    QCOMPARE(dataFile().size(), 2 * RecordBytes);
    w->activateWindow(); // offscreen hands the activation back to no one
    QVERIFY(QTest::qWaitForWindowActive(w));

    // The second time through the access key.
    QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(boxes.box(1).ran);
    QCOMPARE(boxes.box(1).text, SavedText);

    const QByteArray bytes = dataFile();
    QCOMPARE(bytes.size(), 3 * RecordBytes);
    QCOMPARE(bytes.mid(0, RecordBytes), call);
    QCOMPARE(bytes.mid(RecordBytes, RecordBytes), call);
    QCOMPARE(bytes.mid(2 * RecordBytes), BlankRecord);
}

// The prompt for the company appears only after Clear, so the same untouched form gives two
// different records. The prompt has 18 characters and fits the 20-byte field whole.
void TestFrmMain::untouchedFormStoresThePrompts_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QByteArray>("company");
    QTest::newRow("right after start the company is empty") << false << QByteArray();
    QTest::newRow("after Clear the company holds its prompt") << true << QByteArray("(Select a company)");
}

void TestFrmMain::untouchedFormStoresThePrompts()
{
    QFETCH(bool, clearFirst);
    QFETCH(QByteArray, company);
    auto window = openWindow();
    if (clearFirst)
        control<QPushButton>(window.get(), "cmdClear")->click();
    BoxAnswerer boxes({QMessageBox::Ok});
    control<QPushButton>(window.get(), "cmdSubmit")->click();
    QTRY_VERIFY(boxes.box().ran);
    QCOMPARE(dataFile(), record({company, "", "", "", "", "", "", "(Select a name)"}) + BlankRecord);
}

void TestFrmMain::clearEmptiesTheFormAndLeavesTheFile()
{
    auto window = openWindow();
    frmMain *w = window.get();
    const char *fields[8] = {"cboCompany", "txtCaller",   "txtTime",   "txtDate",
                             "txtProblem", "txtResponse", "txtAction", "cboCall"};
    // Puts text into all eight fields, so that each check after Clear looks at a box that was not
    // empty before.
    for (const char *name : fields)
        typeInto(control<QWidget>(w, name), QStringLiteral("x\ny"));
    BoxAnswerer boxes({QMessageBox::Ok});
    control<QPushButton>(w, "cmdSubmit")->click();
    QTRY_VERIFY(boxes.box().ran);
    const QByteArray before = dataFile();

    auto *clear = control<QPushButton>(w, "cmdClear");
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Space);
    QCOMPARE(control<QLineEdit>(w, "cboCompany")->text(), QStringLiteral("(Select a company)"));
    for (const char *line : {"txtCaller", "txtTime", "txtDate"})
        QVERIFY2(control<QLineEdit>(w, line)->text().isEmpty(), line);
    for (const char *multi : {"txtProblem", "txtResponse", "txtAction"})
        QVERIFY2(control<QPlainTextEdit>(w, multi)->toPlainText().isEmpty(), multi);
    QCOMPARE(control<QComboBox>(w, "cboCall")->currentText(), QStringLiteral("(Select a name)"));
    QCOMPARE(w->focusWidget(), clear);
    // Clear works on the form alone: the file has to be the same byte for byte.
    QCOMPARE(dataFile(), before);
}

// The limit is the largest file size allowed, in bytes. After one stored call the file has 1660
// bytes, with the blank record from 830 on, and the next call goes over that blank. A limit of
// 1000 lets in only 170 bytes of the new call; a limit of 1660 lets in the whole call but not the
// blank record after it.
void TestFrmMain::failedSubmitKeepsFileAndFormThenSucceeds_data()
{
    QTest::addColumn<bool>("callStoredBefore");
    QTest::addColumn<int>("limit");
    QTest::newRow("no file, nothing can be written") << false << 0;
    QTest::newRow("the call is cut short") << true << 1000;
    QTest::newRow("the call fits but its blank record does not") << true << 2 * RecordBytes;
}

// Submits a call under a file size limit, checks that file and form are unchanged, then lifts the
// limit and submits the same form again. The second try must succeed without any retyping.
void TestFrmMain::failedSubmitKeepsFileAndFormThenSucceeds()
{
    QFETCH(bool, callStoredBefore);
    QFETCH(int, limit);
    auto window = openWindow();
    frmMain *w = window.get();
    auto *submit = control<QPushButton>(w, "cmdSubmit");
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    // The message boxes are numbered in the order they appear. A call stored beforehand uses box 0
    // for its success message, so the failure is then box 1, otherwise box 0. The final success
    // comes right after the failure.
    const int failedBox = callStoredBefore ? 1 : 0;

    // With no call stored the failed submit still leaves the data file, empty.
    QByteArray before;
    if (callStoredBefore) {
        typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("First Ltd"));
        submit->click();
        QTRY_VERIFY(boxes.box(0).ran);
        before = dataFile();
        QCOMPARE(before.size(), 2 * RecordBytes);
    }

    typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("Second Ltd"));
    typeInto(control<QWidget>(w, "txtProblem"), QStringLiteral("Line\nnoise"));
    submit->setFocus(Qt::TabFocusReason);

    {
        FileSizeLimit full(static_cast<rlim_t>(limit));
        QVERIFY(full.ok());
        QTest::keyClick(submit, Qt::Key_Space);
        QTRY_VERIFY(boxes.box(failedBox).ran);
        // The limit holds for the whole process, so it is lifted as soon as the message has been
        // seen, before the checks write to a log.
        full.lift();
        const SeenBox failed = boxes.box(failedBox);
        QCOMPARE(failed.text, FailedText);
        QCOMPARE(failed.icon, QMessageBox::Critical);
        QCOMPARE(failed.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(failed.title, QStringLiteral("Error writing to file"));
    }
    // A write that failed halfway must leave no trace: the old bytes are back, including the blank
    // record that the new call would have replaced.
    QCOMPARE(dataFile(), before);
    QCOMPARE(w->focusWidget(), submit);
    QCOMPARE(control<QLineEdit>(w, "cboCompany")->text(), QStringLiteral("Second Ltd"));
    QCOMPARE(control<QPlainTextEdit>(w, "txtProblem")->toPlainText(), QStringLiteral("Line\nnoise"));

    // With room on the disk again the same call goes in.
    w->activateWindow(); // offscreen hands the activation back to no one
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(submit, Qt::Key_Space);
    QTRY_VERIFY(boxes.box(failedBox + 1).ran);
    QCOMPARE(boxes.box(failedBox + 1).text, SavedText);
    const QByteArray call = record({"Second Ltd", "", "", "", "Line\r\nnoise", "", "", "(Select a name)"});
    // Takes the blank record off the old contents and adds the new call and a new blank. With an
    // earlier call that is 1660 - 830 + 1660 = 2490 bytes; without one it is 0 + 1660.
    QCOMPARE(dataFile(), before.left(before.size() - (callStoredBefore ? RecordBytes : 0)) + call + BlankRecord);
}

// Saves a call, takes away write permission, sees the next call refused and gives the permission
// back. The refused call stays in the form, so the last click stores it without typing.
void TestFrmMain::writeProtectedFileFailsUntilUnprotected()
{
    if (geteuid() == 0) {
        // Root writes through any permission, so the case runs again as nobody.
        TestSupport::checkAsNobody(this);
        return;
    }

    auto window = openWindow();
    frmMain *w = window.get();
    auto *submit = control<QPushButton>(w, "cmdSubmit");
    typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("Kept Ltd"));
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    submit->click();
    QTRY_VERIFY(boxes.box(0).ran);
    const QByteArray before = dataFile();
    QCOMPARE(before.size(), 2 * RecordBytes);

    const QString name = QStringLiteral("PrevCallers.dat");
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(name, readable));
    typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("Refused Ltd"));
    submit->click();
    QTRY_VERIFY(boxes.box(1).ran);
    QCOMPARE(boxes.box(1).text, FailedText);
    QCOMPARE(boxes.box(1).icon, QMessageBox::Critical);
    QCOMPARE(boxes.box(1).title, QStringLiteral("Error writing to file"));
    QCOMPARE(dataFile(), before);
    QCOMPARE(control<QLineEdit>(w, "cboCompany")->text(), QStringLiteral("Refused Ltd"));

    // Only the owner's write permission is returned, which is enough because the test process owns
    // the file it created.
    QVERIFY(QFile::setPermissions(name, readable | QFile::WriteOwner));
    submit->click();
    QTRY_VERIFY(boxes.box(2).ran);
    QCOMPARE(boxes.box(2).text, SavedText);
    QCOMPARE(dataFile(), before.left(RecordBytes)
                             + record({"Refused Ltd", "", "", "", "", "", "", "(Select a name)"}) + BlankRecord);
}

void TestFrmMain::focusArrivalFillsTimeAndDate_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("into");
    QTest::addColumn<Arrival>("how");
    QTest::newRow("Tab from the caller into the time") << "txtCaller"
                                                       << "txtTime" << Arrival::Tab;
    QTest::newRow("Tab from the time into the date") << "txtTime"
                                                     << "txtDate" << Arrival::Tab;
    QTest::newRow("Shift+Tab from the problem into the date") << "txtProblem"
                                                              << "txtDate" << Arrival::Backtab;
    QTest::newRow("Shift+Tab from the date into the time") << "txtDate"
                                                           << "txtTime" << Arrival::Backtab;
    QTest::newRow("mouse click from the company into the time") << "cboCompany"
                                                                << "txtTime" << Arrival::MouseClick;
    QTest::newRow("mouse click from the company into the date") << "cboCompany"
                                                                << "txtDate" << Arrival::MouseClick;
}

// Puts the focus in one box, moves it to the target with a key or the mouse, and expects the
// target to hold the time or date of that moment.
void TestFrmMain::focusArrivalFillsTimeAndDate()
{
    QFETCH(QString, from);
    QFETCH(QString, into);
    QFETCH(Arrival, how);
    auto window = openWindow();
    frmMain *w = window.get();
    auto *target = control<QLineEdit>(w, into.toLatin1().constData());
    // Text already in the box shows that arrival replaces what is there and does more than fill an
    // empty box.
    target->setText(QStringLiteral("typed before"));
    auto *start = control<QWidget>(w, from.toLatin1().constData());
    start->setFocus(Qt::OtherFocusReason);
    // Time moves on after the window has opened, so a time remembered from the start would give
    // the wrong text.
    m_now = Afternoon + 3600; // 14:05:09

    if (how == Arrival::Tab)
        QTest::keyClick(start, Qt::Key_Tab);
    else if (how == Arrival::Backtab)
        QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(QApplication::focusWidget(), target);
    const bool isTime = into == QLatin1String("txtTime");
    QString expected = isTime ? LocaleTime::longTime(m_now) : LocaleTime::shortDate(m_now);
    // With the US locale present, the result of LocaleTime is itself checked against a written-out
    // text. In other locales the box is compared with LocaleTime only.
    if (m_haveUsLocale)
        QCOMPARE(expected, isTime ? QStringLiteral("2:05:09 PM") : QStringLiteral("12/22/2026"));
    QCOMPARE(target->text(), expected);
}

// Enters the time box, edits it, leaves it and comes back a minute later. The edit survives
// leaving, and the next arrival overwrites it.
void TestFrmMain::reenteringTheTimeRefreshesIt()
{
    auto window = openWindow();
    frmMain *w = window.get();
    auto *time = control<QLineEdit>(w, "txtTime");
    control<QWidget>(w, "txtCaller")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(time->text(), LocaleTime::longTime(Afternoon));

    // An edit holds until the box is entered again.
    QTest::keyClick(time, Qt::Key_End);
    QTest::keyClicks(time, QStringLiteral("!"));
    QTest::keyClick(time, Qt::Key_Tab);
    QCOMPARE(time->text(), LocaleTime::longTime(Afternoon) + QLatin1Char('!'));

    // 61 seconds later is 13:06:10, so both the minute and the second change.
    m_now = Afternoon + 61;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), time);
    QCOMPARE(time->text(), LocaleTime::longTime(Afternoon + 61));
    // Guards the test itself: if both moments gave the same text, the comparison above would prove
    // nothing.
    QVERIFY(LocaleTime::longTime(Afternoon + 61) != LocaleTime::longTime(Afternoon));
}

// Focus also returns to a box when its window becomes active again or when a menu closes. Neither
// counts as an arrival, so the edited time must stay.
void TestFrmMain::reactivatingTheWindowDoesNotRefill()
{
    auto window = openWindow();
    frmMain *w = window.get();
    auto *time = control<QLineEdit>(w, "txtTime");
    control<QWidget>(w, "txtCaller")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(time, Qt::Key_End);
    QTest::keyClicks(time, QStringLiteral(" edited"));
    const QString edited = time->text();
    // With the clock an hour ahead, an unwanted refill would show as a different text.
    m_now = Afternoon + 3600;

    // Another window in front, then back to this one.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(QApplication::focusWidget(), time);
    QCOMPARE(time->text(), edited);

    // A menu opened and closed over the box.
    QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(control<QMenu>(w, "EditCommand")->isVisible());
    QTest::keyClick(control<QMenu>(w, "EditCommand"), Qt::Key_Escape);
    QTRY_VERIFY(!control<QMenu>(w, "EditCommand")->isVisible());
    // The first Escape closes the menu but can leave the menu bar in keyboard use. This one ends
    // that, so the focus can go back to the time box.
    QTest::keyClick(w->menuBar(), Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), time);
    QCOMPARE(time->text(), edited);
}

// A lone Alt puts the menu bar into keyboard mode; an access key then takes
// the focus back to the box it came from, which is no move into Time.
void TestFrmMain::loneAltThenAnAccessKeyKeepsTheTime()
{
    auto window = openWindow();
    frmMain *w = window.get();
    auto *time = control<QLineEdit>(w, "txtTime");
    control<QWidget>(w, "txtCaller")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), time);
    QTest::keyClick(time, Qt::Key_End);
    QTest::keyClicks(time, QStringLiteral(" edited"));
    const QString edited = time->text();
    m_now = Afternoon + 3600;
    QSignalSpy records(w, &frmMain::viewRecordsRequested);

    QTest::keyPress(time, Qt::Key_Alt);
    QTest::keyRelease(time, Qt::Key_Alt);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->menuBar()));
    QTest::keyClick(w->menuBar(), Qt::Key_V, Qt::AltModifier);
    QTRY_COMPARE(records.count(), 1);
    QCOMPARE(time->text(), edited);
}

void TestFrmMain::usTimeIsStoredInTenCharacters_data()
{
    QTest::addColumn<qint64>("when");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    // The hour has no leading zero, so only a two-digit hour loses the M.
    QTest::newRow("one in the afternoon keeps its PM") << qint64(Afternoon) << "1:05:09 PM"
                                                       << "1:05:09 PM";
    // Nine hours after 13:05:09 is 22:05:09, which reads "10:05:09 PM" and has 11 characters.
    QTest::newRow("ten at night is cut to 10 of 11 characters")
        << qint64(Afternoon + std::time_t(9 * 3600)) << "10:05:09 PM"
        << "10:05:09 P";
}

void TestFrmMain::usTimeIsStoredInTenCharacters()
{
    QFETCH(qint64, when);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    if (!m_haveUsLocale)
        QSKIP("en_US.UTF-8 is not generated here (scripts/deps: dialvane_ensure_locales)");
    m_now = static_cast<std::time_t>(when);
    auto window = openWindow();
    frmMain *w = window.get();
    control<QWidget>(w, "txtCaller")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The first Tab arrives in the time box and this one in the date box, so both are filled by
    // arrival and not by typing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(control<QLineEdit>(w, "txtTime")->text(), shown);
    QCOMPARE(control<QLineEdit>(w, "txtDate")->text(), QStringLiteral("12/22/2026"));

    BoxAnswerer boxes({QMessageBox::Ok});
    control<QPushButton>(w, "cmdSubmit")->click();
    QTRY_VERIFY(boxes.box().ran);
    QCOMPARE(dataFile().left(RecordBytes),
             record({"", "", stored.toLatin1(), "12/22/2026", "", "", "", "(Select a name)"}));
    // The box keeps its eleven characters after the save, although the file holds ten.
    QCOMPARE(control<QLineEdit>(w, "txtTime")->text(), shown);
}

// The shortcut applies when the whole text is a lower-case "s". Typing "st" therefore expands at
// the first key and adds the second, giving "Marwennat", while "xs" is never just "s" and stays.
void TestFrmMain::callTakerShortcut_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("s into an empty box") << ""
                                         << "s"
                                         << "Marwenna";
    QTest::newRow("s typed over the selected prompt") << "(Select a name)"
                                                      << "s"
                                                      << "Marwenna";
    QTest::newRow("upper-case S stays") << ""
                                        << "S"
                                        << "S";
    QTest::newRow("s after other text stays") << ""
                                              << "xs"
                                              << "xs";
    QTest::newRow("the full name goes on after the expansion") << ""
                                                               << "st"
                                                               << "Marwennat";
}

// An empty start clears the box. Any other start keeps the prompt and selects it, so the first key
// replaces it; the check before typing confirms that the box really holds the start text.
void TestFrmMain::callTakerShortcut()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    auto window = openWindow();
    auto *call = control<QComboBox>(window.get(), "cboCall");
    call->setFocus(Qt::TabFocusReason);
    if (start.isEmpty())
        call->lineEdit()->clear();
    else
        QTest::keyClick(call->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(call->currentText(), start);
    QTest::keyClicks(call->lineEdit(), typed);
    QCOMPARE(call->currentText(), result);
    // Typing must not add an entry to the list, whether the shortcut expanded or not.
    QCOMPARE(call->count(), 11);
}

void TestFrmMain::callTakerListFollowsTheShortcut_data()
{
    QTest::addColumn<int>("chosenBefore");
    QTest::newRow("a fresh form") << -1;
    QTest::newRow("after an earlier choice further down the list") << 5;
}

// Down and Up after "s" go on from Marwenna, not from wherever the list
// stood before the shortcut filled the box.
void TestFrmMain::callTakerListFollowsTheShortcut()
{
    QFETCH(int, chosenBefore);
    auto window = openWindow();
    auto *call = control<QComboBox>(window.get(), "cboCall");
    call->setFocus(Qt::TabFocusReason);
    if (chosenBefore >= 0)
        call->setCurrentIndex(chosenBefore);
    QTest::keyClick(call->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(call->lineEdit(), QStringLiteral("s"));
    QCOMPARE(call->currentText(), QStringLiteral("Marwenna"));
    QCOMPARE(call->currentIndex(), 0);
    QTest::keyClick(call, Qt::Key_Down);
    QCOMPARE(call->currentText(), QStringLiteral("Tobias Ferrand"));
    QTest::keyClick(call, Qt::Key_Up);
    QCOMPARE(call->currentText(), QStringLiteral("Marwenna"));
}

// The column "in" names the menu that holds the item, with an empty text for the menu bar. The
// index is the item's place in it, counted from 0.
void TestFrmMain::menuTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("in");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("submenu");

    QTest::newRow("FileMenu") << "FileMenu"
                              << "&File"
                              << "" << 0 << true;
    QTest::newRow("ExitCommand") << "ExitCommand"
                                 << "&Exit"
                                 << "FileMenu" << 0 << false;
    QTest::newRow("EditCommand") << "EditCommand"
                                 << "&Edit"
                                 << "" << 1 << true;
    QTest::newRow("ShowTime") << "ShowTime"
                              << "Show time"
                              << "EditCommand" << 0 << false;
    QTest::newRow("FontSizeCommand") << "FontSizeCommand"
                                     << "&Font size"
                                     << "EditCommand" << 1 << true;
    QTest::newRow("FontSize8") << "FontSize8"
                               << "8"
                               << "FontSizeCommand" << 0 << false;
    QTest::newRow("FontSize10") << "FontSize10"
                                << "10"
                                << "FontSizeCommand" << 1 << false;
    QTest::newRow("FontSize12") << "FontSize12"
                                << "12"
                                << "FontSizeCommand" << 2 << false;
    QTest::newRow("FontSize14") << "FontSize14"
                                << "14"
                                << "FontSizeCommand" << 3 << false;
    QTest::newRow("NormalSizeCommand") << "NormalSizeCommand"
                                       << "&Make form normal size"
                                       << "EditCommand" << 2 << false;
    QTest::newRow("HelpMenu") << "HelpMenu"
                              << "&Help"
                              << "" << 2 << true;
    QTest::newRow("AboutCommand") << "AboutCommand"
                                  << "About"
                                  << "HelpMenu" << 0 << false;
    QTest::newRow("ComplainCommand") << "ComplainCommand"
                                     << "Complain"
                                     << "HelpMenu" << 1 << false;
}

void TestFrmMain::menuTree()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, in);
    QFETCH(int, index);
    QFETCH(bool, submenu);
    auto window = openWindow();
    frmMain *w = window.get();

    // The cast gives both branches of the choice the type QWidget pointer, which the two unrelated
    // classes would not otherwise agree on.
    QWidget *owner =
        in.isEmpty() ? static_cast<QWidget *>(w->menuBar()) : control<QMenu>(w, in.toLatin1().constData());
    QVERIFY(owner);
    const QList<QAction *> items = owner->actions();
    // The number of actions expected in each menu. A separator is an action too, so an extra one
    // would make the count wrong.
    const QMap<QString, int> counts{
        {"", 3}, {"FileMenu", 1}, {"EditCommand", 3}, {"FontSizeCommand", 4}, {"HelpMenu", 2}};
    QCOMPARE(items.size(), counts.value(in));
    QAction *item = items.value(index);
    QVERIFY(item);
    // For a submenu the object name belongs to the QMenu, and the action in the parent menu only
    // leads to it. For a plain command the action itself carries the name.
    if (submenu) {
        QVERIFY(item->menu());
        QCOMPARE(item->menu()->objectName(), name);
        QCOMPARE(item->menu()->title(), caption);
    } else {
        QVERIFY(!item->menu());
        QCOMPARE(item->objectName(), name);
    }
    QCOMPARE(item->text(), caption);
    QVERIFY(item->shortcut().isEmpty());
    QVERIFY(!item->isCheckable());
    QVERIFY(item->isEnabled());
    QVERIFY(item->isVisible());
}

void TestFrmMain::menuCommandsEmitTheirRequests_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Request>("request");
    QTest::newRow("About") << "AboutCommand" << Request::About;
    QTest::newRow("Complain") << "ComplainCommand" << Request::Complain;
    QTest::newRow("Exit") << "ExitCommand" << Request::Exit;
}

// Listens to all four request signals and triggers one command. The counts show both that its own
// signal came once and that no other came with it.
void TestFrmMain::menuCommandsEmitTheirRequests()
{
    QFETCH(QString, command);
    QFETCH(Request, request);
    auto window = openWindow();
    frmMain *w = window.get();
    QSignalSpy about(w, &frmMain::aboutRequested);
    QSignalSpy complain(w, &frmMain::complainRequested);
    QSignalSpy exit(w, &frmMain::exitRequested);
    QSignalSpy records(w, &frmMain::viewRecordsRequested);
    control<QAction>(w, command.toLatin1().constData())->trigger();
    QCOMPARE(about.count(), request == Request::About ? 1 : 0);
    QCOMPARE(complain.count(), request == Request::Complain ? 1 : 0);
    QCOMPARE(exit.count(), request == Request::Exit ? 1 : 0);
    QCOMPARE(records.count(), 0);
}

// Starts from the busiest state, with the clock running and a slide out pending, and unsaved text
// in the form. Exit has to stop all three timers, write no file and ask no question.
void TestFrmMain::exitStopsTheClockAndWritesNothing()
{
    auto window = openWindow();
    frmMain *w = window.get();
    typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("Unsaved"));
    w->showTime();
    w->moveInTick();
    w->showTime(); // the slide out is pending as well
    bool ticksAfterExit = false;
    bool exited = false;
    connect(w, &frmMain::exitRequested, this, [&] { exited = true; });
    // A tick before Exit leaves the flag false, because exited is still false then. Only a tick
    // after Exit sets it.
    for (const char *name : {"tmrTimeMoveIn", "tmrTimeMoveOut", "tmrTimeNow"})
        connect(control<QTimer>(w, name), &QTimer::timeout, this, [&] { ticksAfterExit |= exited; });

    control<QAction>(w, "ExitCommand")->trigger();
    QVERIFY(exited);
    for (const char *name : {"tmrTimeMoveIn", "tmrTimeMoveOut", "tmrTimeNow"})
        QVERIFY2(!control<QTimer>(w, name)->isActive(), name);
    // Fifty milliseconds is several times the longest timer interval, 10, so a timer that still
    // ran would have ticked by now.
    QTest::qWait(50);
    QVERIFY(!ticksAfterExit);
    QVERIFY(!dataFileExists());
    QVERIFY(!QApplication::activeModalWidget());
}

// Opens menus with Alt and a letter and picks entries with a single letter. Choosing a command
// closes the menu, which is why Alt+E is pressed a second time for the font sizes. Menus open
// through the event loop, so each one is waited for before the next key.
void TestFrmMain::accessKeysReachMenuCommands()
{
    auto window = openWindow();
    frmMain *w = window.get();
    QSignalSpy normal(control<QAction>(w, "NormalSizeCommand"), &QAction::triggered);
    QSignalSpy exit(w, &frmMain::exitRequested);
    auto *edit = control<QMenu>(w, "EditCommand");

    QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(edit->isVisible());
    QTest::keyClick(edit, Qt::Key_M);
    QTRY_COMPARE(normal.count(), 1);

    QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(edit->isVisible());
    QTest::keyClick(edit, Qt::Key_F);
    auto *sizes = control<QMenu>(w, "FontSizeCommand");
    QTRY_VERIFY(sizes->isVisible());
    // The inner menu is closed first; the Edit menu stays open behind it and needs an Escape of
    // its own.
    QTest::keyClick(sizes, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(!edit->isVisible());

    QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
    auto *file = control<QMenu>(w, "FileMenu");
    QTRY_VERIFY(file->isVisible());
    QTest::keyClick(file, Qt::Key_E);
    QTRY_COMPARE(exit.count(), 1);
}

// Each row names the focused control, the key, the text expected afterwards and the effect
// elsewhere. For buttons the text column is left empty and is not compared. The Date row expects a
// date because arriving there fills it, not because of the key.
void TestFrmMain::keysAsOnTheDesktop_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text"); // the focused box's text afterwards
    QTest::addColumn<KeyOutcome>("outcome");
    const Qt::KeyboardModifiers none, alt(Qt::AltModifier), keypad(Qt::KeypadModifier);
    QTest::newRow("Alt+C in Company types nothing")
        << "cboCompany" << int(Qt::Key_C) << alt << "" << KeyOutcome::Nothing;
    QTest::newRow("Alt+X in Caller types nothing")
        << "txtCaller" << int(Qt::Key_X) << alt << "" << KeyOutcome::Nothing;
    QTest::newRow("Alt+Q in Problem types nothing")
        << "txtProblem" << int(Qt::Key_Q) << alt << "" << KeyOutcome::Nothing;
    QTest::newRow("Alt+K in Call taken by types nothing")
        << "cboCall" << int(Qt::Key_K) << alt << "(Select a name)" << KeyOutcome::Nothing;
    QTest::newRow("Alt+S in Company still submits")
        << "cboCompany" << int(Qt::Key_S) << alt << "" << KeyOutcome::Saved;
    QTest::newRow("Enter in Company presses no button")
        << "cboCompany" << int(Qt::Key_Return) << none << "" << KeyOutcome::Nothing;
    QTest::newRow("keypad Enter in Date presses no button")
        << "txtDate" << int(Qt::Key_Enter) << keypad << "12/22/2026" << KeyOutcome::Nothing;
    QTest::newRow("Enter in Problem makes a new line") << "txtProblem" << int(Qt::Key_Return) << none << "\n"
                                                       << KeyOutcome::Nothing;
    QTest::newRow("Enter on Submit submits") << "cmdSubmit" << int(Qt::Key_Return) << none << "" << KeyOutcome::Saved;
    QTest::newRow("keypad Enter on Submit submits")
        << "cmdSubmit" << int(Qt::Key_Enter) << keypad << "" << KeyOutcome::Saved;
    QTest::newRow("Enter on Clear clears") << "cmdClear" << int(Qt::Key_Return) << none << "" << KeyOutcome::Cleared;
    QTest::newRow("Enter on View records asks for them")
        << "cmdViewRecords" << int(Qt::Key_Return) << none << "" << KeyOutcome::Records;
}

// Presses one key and then checks all possible effects: message box, file, cleared form and
// records request. A key that does the right thing and something else besides fails too.
void TestFrmMain::keysAsOnTheDesktop()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(KeyOutcome, outcome);
    // Only the Date row depends on how the locale writes a date, so only that row is skipped.
    if (!m_haveUsLocale && focus == QLatin1String("txtDate"))
        QSKIP("en_US.UTF-8 not generated on this machine");
    std::setlocale(LC_TIME, "en_US.UTF-8");
    auto window = openWindow();
    frmMain *w = window.get();
    // A marker in a box that no row types into. It stays unless the form is cleared, so whether it
    // is empty tells if Clear ran.
    typeInto(control<QWidget>(w, "txtAction"), QStringLiteral("typed"));
    QSignalSpy records(w, &frmMain::viewRecordsRequested);
    QWidget *target = control<QWidget>(w, focus.toLatin1().constData());
    target->setFocus(Qt::TabFocusReason);
    QWidget *keys = QApplication::focusWidget();
    // For cboCall the focus sits in the inner line edit, whose parent is the combo box; for the
    // other controls it is the target itself.
    QVERIFY(keys == target || keys->parentWidget() == target);

    const bool saved = outcome == KeyOutcome::Saved;
    // An empty list of answers is given when no message box should appear. The count of seen boxes
    // is checked below in both cases.
    BoxAnswerer boxes(saved ? QList<QMessageBox::StandardButton>{QMessageBox::Ok}
                            : QList<QMessageBox::StandardButton>{});
    QTest::keyClick(keys, Qt::Key(key), modifiers);

    if (!qobject_cast<QPushButton *>(target))
        QCOMPARE(shownText(target), text);
    if (saved)
        QTRY_COMPARE(boxes.box().text, QStringLiteral("Data saved successfully"));
    QCOMPARE(boxes.seen.size(), saved ? 1 : 0);
    QCOMPARE(QFile::exists(QStringLiteral("PrevCallers.dat")), saved);
    const QString action = shownText(control<QWidget>(w, "txtAction"));
    QCOMPARE(action.isEmpty(), outcome == KeyOutcome::Cleared);
    QCOMPARE(records.count(), outcome == KeyOutcome::Records ? 1 : 0);
}

// Compares each row's rectangle with the visible part of the list, so a name that is cut off at
// the edge fails even when no scroll bar shows.
void TestFrmMain::callTakerListShowsEveryNameWithoutAScrollBar()
{
    auto window = openWindow();
    auto *cboCall = control<QComboBox>(window.get(), "cboCall");
    cboCall->showPopup();
    QAbstractItemView *list = cboCall->view();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(!list->verticalScrollBar()->isVisible());
    for (int row = 0; row < cboCall->count(); ++row) {
        const QRect shown = list->visualRect(list->model()->index(row, 0));
        QVERIFY2(list->viewport()->rect().contains(shown), qPrintable(cboCall->itemText(row)));
    }
    cboCall->hidePopup();
}

void TestFrmMain::fontSizeSetsTheSevenEntryFieldsOnly_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("times");
    QTest::newRow("8") << 8 << 1;
    QTest::newRow("10") << 10 << 1;
    QTest::newRow("12") << 12 << 1;
    QTest::newRow("14") << 14 << 1;
    QTest::newRow("14 chosen twice changes nothing more") << 14 << 2;
}

void TestFrmMain::fontSizeSetsTheSevenEntryFieldsOnly()
{
    QFETCH(int, points);
    QFETCH(int, times);
    auto window = openWindow();
    frmMain *w = window.get();
    const QStringList fields{"cboCompany", "txtCaller",   "txtTime",  "txtDate",
                             "txtProblem", "txtResponse", "txtAction"};
    // A bold, italic field shows that only the size changes.
    auto *caller = control<QWidget>(w, "txtCaller");
    QFont styled = caller->font();
    styled.setBold(true);
    styled.setItalic(true);
    caller->setFont(styled);
    for (const QString &name : fields)
        typeInto(control<QWidget>(w, name.toLatin1().constData()), name);

    QMap<QString, QFont> fontBefore;
    for (QWidget *child : w->findChildren<QWidget *>()) {
        if (!child->objectName().isEmpty())
            fontBefore[child->objectName()] = child->font();
    }

    for (int i = 0; i < times; ++i)
        control<QAction>(w, ("FontSize" + QByteArray::number(points)).constData())->trigger();

    for (const QString &name : fields) {
        QWidget *field = control<QWidget>(w, name.toLatin1().constData());
        QFont expected = fontBefore[name];
        expected.setPointSize(points);
        QCOMPARE(field->font().pointSize(), points);
        QCOMPARE(field->font().family(), expected.family());
        QCOMPARE(field->font().weight(), expected.weight());
        QCOMPARE(field->font().italic(), expected.italic());
    }
    QVERIFY(caller->font().bold() && caller->font().italic());
    for (auto it = fontBefore.cbegin(); it != fontBefore.cend(); ++it) {
        QWidget *other = control<QWidget>(w, it.key().toLatin1().constData());
        if (fields.contains(it.key()) || other->parentWidget() != control<QWidget>(w, "clientArea"))
            continue;
        QVERIFY2(other->font() == it.value(), qPrintable(it.key()));
    }
    // The layout follows the larger text as a whole, the rest with the fields.
    const QStringList faults = TestSupport::layoutFaults(control<QWidget>(w, "clientArea"),
                                                         QSizeF(frmMain::DesignWidth, frmMain::DesignHeight));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QCOMPARE(control<QPlainTextEdit>(w, "txtProblem")->document()->defaultFont().pointSize(), points);
    QCOMPARE(control<QLineEdit>(w, "txtCaller")->text(), QStringLiteral("txtCaller"));
    QCOMPARE(control<QPlainTextEdit>(w, "txtAction")->toPlainText(), QStringLiteral("txtAction"));
}

void TestFrmMain::layoutFollowsTheText_data()
{
    QTest::addColumn<QFont>("font");
    // Empty: the whole program's font; else the font of those classes alone,
    // as a desktop's platform theme gives them.
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<int>("entrySize");

    const auto font = [](const char *family, double points) {
        QFont f{QString::fromLatin1(family)};
        f.setPointSizeF(points);
        return f;
    };
    const QStringList captions{"QLabel", "QPushButton"};
    QTest::newRow("the design font") << TextLayout::designFont() << QStringList() << 0;
    QTest::newRow("GNOME's Cantarell 11 for labels and buttons") << font("Cantarell", 11) << captions << 0;
    QTest::newRow("KDE's Noto Sans 10 everywhere") << font("Noto Sans", 10) << QStringList() << 0;
    QTest::newRow("GNOME's text scaled 1.5, Cantarell 16.5") << font("Cantarell", 16.5) << QStringList() << 0;
    for (int points : frmMain::FontSizes) {
        QTest::addRow("Font size %d", points) << TextLayout::designFont() << QStringList() << points;
    }
    QTest::newRow("Font size 14 with Cantarell 11 for labels and buttons") << font("Cantarell", 11) << captions << 14;
}

void TestFrmMain::layoutFollowsTheText()
{
    QFETCH(QFont, font);
    QFETCH(QStringList, classes);
    QFETCH(int, entrySize);
    const QFont design = TextLayout::designFont();
    // The program's font again, which also drops the fonts of classes.
    const auto restoreFonts = qScopeGuard([&] { QApplication::setFont(design); });

    // The widest time and date of the locale: 10:58:58 PM on 12/28/2027.
    m_now = 1830034738;
    auto window = openWindow();
    frmMain *w = window.get();
    auto *client = control<QWidget>(w, "clientArea");
    typeInto(control<QWidget>(w, "cboCompany"), QStringLiteral("Quigley Haulage"));
    typeInto(control<QWidget>(w, "txtCaller"), QStringLiteral("Gwyneth Pryce"));
    control<QWidget>(w, "txtTime")->setFocus(Qt::TabFocusReason);
    control<QWidget>(w, "txtDate")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!control<QLineEdit>(w, "txtDate")->text().isEmpty());
    const QStringList multiLine{"txtProblem", "txtResponse", "txtAction"};
    // As many lines as the design font shows whole.
    auto *problem = control<QPlainTextEdit>(w, "txtProblem");
    QStringList lines{QStringLiteral("Gauge stuck at zero")};
    for (;;) {
        problem->setPlainText((lines + QStringList{QStringLiteral("Reply by July")}).join(QLatin1Char('\n')));
        if (!TestSupport::cutText(problem).isEmpty())
            break;
        lines += QStringLiteral("Reply by July");
    }
    QVERIFY2(lines.size() >= 2, "the design's Problem box shows two lines or more");
    for (const QString &name : multiLine)
        control<QPlainTextEdit>(w, name.toLatin1().constData())->setPlainText(lines.join(QLatin1Char('\n')));
    const QSize designClient = client->size();
    const QPoint centre = w->frameGeometry().center();

    // The desktop's font comes while the window is open.
    if (classes.isEmpty()) {
        QApplication::setFont(font);
    } else {
        for (const QString &name : classes)
            QApplication::setFont(font, name.toLatin1().constData());
    }
    QCoreApplication::processEvents();
    if (entrySize)
        control<QAction>(w, ("FontSize" + QByteArray::number(entrySize)).constData())->trigger();

    QStringList faults = TestSupport::layoutFaults(client, QSizeF(frmMain::DesignWidth, frmMain::DesignHeight));
    for (QWidget *c : client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (c->isVisible() && c != control<QWidget>(w, "cboCall"))
            faults += TestSupport::cutText(c);
    }
    faults += TestSupport::cutText(control<QComboBox>(w, "cboCall")->lineEdit());
    faults.removeAll(QString());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    if (font == design && entrySize == 0)
        QCOMPARE(client->size(), designClient);
    else if (font != design || entrySize >= 10)
        QVERIFY(client->width() > designClient.width());
    QCOMPARE(client->mapTo(w, QPoint(0, 0)).y(), w->menuBar()->geometry().bottom() + 1);
    QCOMPARE(w->size(), client->size() + QSize(0, w->menuBar()->height()));
    // Grown around its centre, and kept on the screen.
    const QRect area = w->screen()->availableGeometry();
    const QRect outer = w->frameGeometry();
    if (outer.width() <= area.width() && outer.height() <= area.height())
        QVERIFY2(area.contains(outer), qPrintable(TestSupport::describe(outer)));
    else
        QVERIFY(outer.top() >= area.top() && outer.left() >= area.left());
    if (area.contains(
            QRect(QPoint(0, 0), outer.size()).translated(centre - QPoint(outer.width() / 2, outer.height() / 2))))
        QVERIFY((outer.center() - centre).manhattanLength() <= 2);
}

void TestFrmMain::normalSizeGivesTheDesignOuterSize_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("from a larger window") << "larger";
    QTest::newRow("from a smaller window") << "smaller";
    QTest::newRow("from a maximised window") << "maximised";
    QTest::newRow("already at the normal size") << "normal";
}

// Brings the window into a different size, or already to the normal one, and triggers the command.
// The outer size must then be the design size, with the corner where it was.
void TestFrmMain::normalSizeGivesTheDesignOuterSize()
{
    QFETCH(QString, before);
    auto window = openWindow();
    frmMain *w = window.get();
    // The size with the frame: 6330 by 6525 twips are 422 by 435 pixels, against a client area of
    // 414 by 389.
    const QSize outer(Twips::toPixels(6330), Twips::toPixels(6525));
    w->move(40, 30);
    QTRY_COMPARE(w->frameGeometry().topLeft(), QPoint(40, 30));
    if (before == QLatin1String("larger"))
        w->resize(700, 600);
    else if (before == QLatin1String("smaller"))
        w->resize(200, 150);
    else if (before == QLatin1String("normal"))
        w->makeNormalSize();
    // Taken before the window is maximised, as its position then belongs to the screen. The
    // restored window has to return to this corner.
    const QPoint corner = w->frameGeometry().topLeft();
    if (before == QLatin1String("maximised")) {
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
    }
    // The controls keep their places whatever the window size, so this must be the same before and
    // after.
    const QRect cboCompany = control<QWidget>(w, "cboCompany")->geometry();

    control<QAction>(w, "NormalSizeCommand")->trigger();
    QTRY_COMPARE(w->frameGeometry().size(), outer);
    QVERIFY(!w->isMaximized());
    QCOMPARE(w->frameGeometry().topLeft(), corner);
    QCOMPARE(control<QWidget>(w, "cboCompany")->geometry(), cboCompany);
}

void TestFrmMain::normalSizeGrowsWithTheText()
{
    auto window = openWindow();
    frmMain *w = window.get();
    control<QAction>(w, "FontSize14")->trigger();
    // The window's scale, as its client area shows it.
    const double scale = control<QWidget>(w, "clientArea")->width() / (frmMain::DesignWidth / Twips::PerPixel);
    QVERIFY(scale > 1.3);
    w->resize(300, 200);
    control<QAction>(w, "NormalSizeCommand")->trigger();
    const QSize outer(Twips::toPixels(6330), Twips::toPixels(6525));
    QTRY_VERIFY2(std::abs(w->frameGeometry().width() - outer.width() * scale) <= 1
                     && std::abs(w->frameGeometry().height() - outer.height() * scale) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
}

// Each timer repeats, so a slide that needs one tick has to stop its timer itself. At the start
// none of them runs, which the Hidden state confirms.
void TestFrmMain::clockTimersAsDesigned()
{
    auto window = openWindow();
    const QList<std::pair<const char *, int>> timers{{"tmrTimeMoveIn", 10}, {"tmrTimeMoveOut", 10}, {"tmrTimeNow", 1}};
    for (const auto &[name, interval] : timers) {
        auto *timer = control<QTimer>(window.get(), name);
        QVERIFY(timer);
        QCOMPARE(timer->parent(), window.get());
        QCOMPARE(timer->interval(), interval);
        QVERIFY(!timer->isSingleShot());
    }
    verifyClockState(window.get(), ClockState::Hidden);
}

void TestFrmMain::verifyClockState(frmMain *w, ClockState state)
{
    const bool shown = state == ClockState::Shown || state == ClockState::WaitingToMoveOut;
    auto *clock = control<QLineEdit>(w, "txtTimeNow");
    QCOMPARE(w->timeNowLeft(), shown ? 4200.0f : 6240.0f);
    // In pixels at the window's scale, 1 with the design font.
    const double scale = control<QWidget>(w, "clientArea")->width() / 414.0;
    QVERIFY2(std::abs(clock->x() - (shown ? 280 : 416) * scale) <= 1, qPrintable(QString::number(clock->x())));
    QVERIFY2(std::abs(clock->y() - 8 * scale) <= 1, qPrintable(QString::number(clock->y())));
    QCOMPARE(clock->isVisible(), shown);
    QCOMPARE(control<QTimer>(w, "tmrTimeMoveIn")->isActive(), state == ClockState::WaitingToMoveIn);
    QCOMPARE(control<QTimer>(w, "tmrTimeMoveOut")->isActive(), state == ClockState::WaitingToMoveOut);
    QCOMPARE(control<QTimer>(w, "tmrTimeNow")->isActive(), shown);
}

// As an example, "SISO" starts the slide in, shows the clock at 4200, starts the slide out and
// hides it again. No clock tick came in between, so the text is still empty. A repeated "S" during
// a wait changes nothing.
void TestFrmMain::clockStateAfterSteps_data()
{
    // S: Show time, I: move-in tick, O: move-out tick, C: clock tick.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<ClockState>("state");
    QTest::addColumn<bool>("showsTime");

    QTest::newRow("at start") << "" << ClockState::Hidden << false;
    QTest::newRow("Show time waits to move in") << "S" << ClockState::WaitingToMoveIn << false;
    QTest::newRow("Show time twice still waits to move in") << "SS" << ClockState::WaitingToMoveIn << false;
    QTest::newRow("the move-in tick shows it, empty until the clock ticks") << "SI" << ClockState::Shown << false;
    QTest::newRow("two Show times make one slide in") << "SSI" << ClockState::Shown << false;
    QTest::newRow("the clock tick writes the time") << "SIC" << ClockState::Shown << true;
    QTest::newRow("second Show time waits to move out") << "SICS" << ClockState::WaitingToMoveOut << true;
    QTest::newRow("Show time while waiting to move out changes nothing")
        << "SISS" << ClockState::WaitingToMoveOut << false;
    QTest::newRow("the clock runs while waiting to move out") << "SISC" << ClockState::WaitingToMoveOut << true;
    QTest::newRow("the move-out tick hides it") << "SISO" << ClockState::Hidden << false;
    QTest::newRow("third Show time waits to move in again") << "SISOS" << ClockState::WaitingToMoveIn << false;
    QTest::newRow("and slides it in again") << "SISOSI" << ClockState::Shown << false;
}

void TestFrmMain::clockStateAfterSteps()
{
    QFETCH(QString, steps);
    QFETCH(ClockState, state);
    QFETCH(bool, showsTime);
    auto window = openWindow();
    frmMain *w = window.get();
    // The steps are called directly and no event loop runs until the checks are done. The real
    // timers, as short as 1 millisecond, therefore cannot add ticks of their own.
    for (QChar step : steps) {
        switch (step.toLatin1()) {
        case 'S': w->showTime(); break;
        case 'I': w->moveInTick(); break;
        case 'O': w->moveOutTick(); break;
        case 'C': w->clockTick(); break;
        }
    }
    verifyClockState(w, state);
    const QString expected = m_haveUsLocale ? QStringLiteral("1:05:09 PM") : LocaleTime::longTime(Afternoon);
    QCOMPARE(control<QLineEdit>(w, "txtTimeNow")->text(), showsTime ? expected : QString());
}

// Hiding the clock does not clear its text. When it comes back an hour later it shows the old time
// until the first tick.
void TestFrmMain::clockKeepsItsLastTimeWhileHidden()
{
    auto window = openWindow();
    frmMain *w = window.get();
    auto *clock = control<QLineEdit>(w, "txtTimeNow");
    w->showTime();
    w->moveInTick();
    w->clockTick();
    m_now = Afternoon + 1;
    w->clockTick();
    const QString last = LocaleTime::longTime(Afternoon + 1);
    QCOMPARE(clock->text(), last);

    w->showTime();
    w->moveOutTick();
    m_now = Afternoon + 3600;
    w->showTime();
    w->moveInTick();
    QCOMPARE(clock->text(), last); // until the first tick replaces it
    w->clockTick();
    QCOMPARE(clock->text(), LocaleTime::longTime(Afternoon + 3600));

    // Stuck half way the clock stays where it is.
    w->showTime();
    w->moveOutTick();
    // 5000 is neither the shown place, 4200, nor the hidden one, 6240. Show time acts only from
    // one of those two, so no slide timer starts.
    w->setTimeNowLeft(5000.0f);
    w->showTime();
    QVERIFY(!control<QTimer>(w, "tmrTimeMoveIn")->isActive());
    QVERIFY(!control<QTimer>(w, "tmrTimeMoveOut")->isActive());
    QCOMPARE(w->timeNowLeft(), 5000.0f);
}

// The only clock test that lets the timers do the work. It starts from the menu command and polls
// for each result, since the slide and the ticks come through the event loop.
void TestFrmMain::clockRunsOnItsRealTimers()
{
    auto window = openWindow();
    frmMain *w = window.get();
    auto *clock = control<QLineEdit>(w, "txtTimeNow");
    auto *showTime = control<QAction>(w, "ShowTime");

    showTime->trigger();
    QTRY_VERIFY(clock->isVisible());
    QCOMPARE(w->timeNowLeft(), 4200.0f);
    QTRY_COMPARE(clock->text(), LocaleTime::longTime(Afternoon));
    // The running clock has to pick up the new time by itself, without another command.
    m_now = Afternoon + 5;
    QTRY_COMPARE(clock->text(), LocaleTime::longTime(Afternoon + 5));
    verifyClockState(w, ClockState::Shown);

    showTime->trigger();
    QTRY_VERIFY(!clock->isVisible());
    verifyClockState(w, ClockState::Hidden);
    QCOMPARE(clock->text(), LocaleTime::longTime(Afternoon + 5));
}

void TestFrmMain::fontSizeLeavesTheShownClockAlone()
{
    auto window = openWindow();
    frmMain *w = window.get();
    auto *clock = control<QLineEdit>(w, "txtTimeNow");
    w->showTime();
    w->moveInTick();
    w->clockTick();
    const QFont font = clock->font();
    const QRect place = clock->geometry();
    control<QAction>(w, "FontSize14")->trigger();
    QVERIFY(clock->font() == font);
    QCOMPARE(clock->font().pointSizeF(), 9.75);
    // Its place in twips holds; the window's layout grows with the fields.
    QCOMPARE(w->timeNowLeft(), frmMain::ClockShownLeft);
    QVERIFY(clock->width() > place.width());
    const QStringList faults = TestSupport::layoutFaults(control<QWidget>(w, "clientArea"),
                                                         QSizeF(frmMain::DesignWidth, frmMain::DesignHeight));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    verifyClockState(w, ClockState::Shown);
    QCOMPARE(control<QWidget>(w, "txtTime")->font().pointSize(), 14);
}

QTEST_MAIN(TestFrmMain)
#include "tst_frm_main.moc"
