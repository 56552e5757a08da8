// SPDX-License-Identifier: MIT
#include "frm_main.h"

#include "accessibility.h"
#include "controls.h"
#include "data_file.h"
#include "held_close.h"
#include "message_box.h"
#include "text_layout.h"
#include "window_frame.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <limits>

using PhoneData::Field;

const QStringList frmMain::CallTakers = {
    QStringLiteral("Marwenna"),          QStringLiteral("Tobias Ferrand"),  QStringLiteral("Ilse Varga"),
    QStringLiteral("Duncan Achterberg"), QStringLiteral("Priya Ramaswamy"), QStringLiteral("Oskar Lindqvist"),
    QStringLiteral("Fenella Brooke"),    QStringLiteral("Kwame Asante"),    QStringLiteral("Rosalind Kerr"),
    QStringLiteral("Matteo Bellandi"),   QStringLiteral("Yuki Tanabe"),
};

namespace {

const QString SelectCompanyPrompt = QStringLiteral("(Select a company)");
const QString SelectNamePrompt = QStringLiteral("(Select a name)");

using Controls::button;
using Controls::label;
using Controls::multiLine;
using Controls::place;

QLineEdit *singleLine(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *box = place<QLineEdit>(parent, name, left, top, width, height);
    // The boxes take text of any length; the record cuts it when it is stored.
    box->setMaxLength(std::numeric_limits<int>::max());
    Controls::typeNothingOnAlt(box);
    return box;
}

// Line breaks are stored as CR LF, as the desk's other tools expect. The raw
// text is used because toPlainText() would also turn non-breaking spaces
// into plain ones, which the code page can store as they are.
QString storedText(const QPlainTextEdit *box)
{
    QString text = box->document()->toRawText();
    const QString lineBreak = QStringLiteral("\r\n");
    text.replace(QChar(QChar::ParagraphSeparator), lineBreak);
    text.replace(QChar(QChar::LineSeparator), lineBreak);
    return text;
}

const Qt::WindowStates NotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// The 48 px rendering of our SVG (an SVG icon would load the SVG engine at
// start-up), read as PNG. One size only: every size is decoded at start and
// sent whole to the window manager (_NET_WM_ICON), and the desktop takes
// the larger ones from the icon theme that the package installs.
QIcon windowIconImage()
{
    QImageReader reader(QStringLiteral(":/entry_window/dialvane-48.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImageReader(&reader));
}

} // namespace

frmMain::frmMain(LocaleTime::Clock clock, const std::function<void()> &onLoad, QWidget *parent)
    : QMainWindow(parent), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Dialvane"));
    setWindowIcon(windowIconImage());
    buildControls();
    buildClock();
    buildMenu();

    m_layout = new TextLayout::Layout(this, [this](double scale) { applyScale(scale); });
    const QStringList times = LocaleTime::longTimeShapes();
    for (QWidget *control : m_client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control == txtTime || control == txtTimeNow)
            m_layout->add(control, times, control != txtTimeNow);
        else if (control == txtDate)
            m_layout->add(control, LocaleTime::shortDateShapes());
        else
            m_layout->add(control);
    }
    m_layout->update();

    // A maximised frame (or one the window manager has not yet redrawn
    // after a restore) is no guide to the normal outer size.
    WindowFrame::trackNormalFrame(this);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this && m_client->isAncestorOf(now))
            m_lastControl = now;
    });
    m_lastControl = cboCompany;

    if (onLoad)
        onLoad();
}

void frmMain::buildControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(m_client);
    QWidget *c = m_client;

    lblCompany = label(c, "lblCompany", QStringLiteral("Company:"), 120, 600, 735, 255);
    lblCompany->setToolTip(QStringLiteral("nowt"));
    cboCompany = singleLine(c, "cboCompany", 1080, 600, 2775, 285);
    lblPerson = label(c, "lblPerson", QStringLiteral("Caller:"), 120, 960, 615, 255);
    txtCaller = singleLine(c, "txtCaller", 1080, 960, 2775, 285);
    lblTime = label(c, "lblTime", QStringLiteral("Time:"), 120, 1320, 495, 255);
    txtTime = singleLine(c, "txtTime", 1080, 1320, 975, 285);
    lblDate = label(c, "lblDate", QStringLiteral("Date:"), 120, 1680, 495, 255);
    txtDate = singleLine(c, "txtDate", 1080, 1680, 975, 285);
    lblProblem = label(c, "lblProblem", QStringLiteral("Problem:"), 120, 2040, 735, 255);
    txtProblem = multiLine(c, "txtProblem", 1080, 2040, 4575, 735);
    lblResponse = label(c, "lblResponse", QStringLiteral("Response:"), 120, 2880, 855, 255);
    txtResponse = multiLine(c, "txtResponse", 1080, 2880, 4575, 735);
    lblAction = label(c, "lblAction", QStringLiteral("Action:"), 120, 3720, 615, 255);
    txtAction = multiLine(c, "txtAction", 1080, 3720, 4575, 735);
    lblCall = label(c, "lblCall", QStringLiteral("Call taken by:"), 0, 4560, 975, 255);

    cboCall = place<QComboBox>(c, "cboCall", 1080, 4560, 2055, 315);
    cboCall->setEditable(true);
    cboCall->setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: typing "s" must stay "s" so the shortcut can see it.
    cboCall->setCompleter(nullptr);
    cboCall->addItems(CallTakers);
    // The whole list at once, without a scroll bar.
    cboCall->setMaxVisibleItems(static_cast<int>(CallTakers.size()));
    // Keys reach the text part through the combo box, or straight when it
    // holds the focus itself.
    Controls::typeNothingOnAlt(cboCall);
    Controls::typeNothingOnAlt(cboCall->lineEdit());
    cboCall->setCurrentIndex(-1);
    cboCall->setEditText(SelectNamePrompt);

    cmdSubmit = button(c, "cmdSubmit", QStringLiteral("&Submit"), 1080, 5280, 1695, 375);
    cmdClear = button(c, "cmdClear", QStringLiteral("Clear"), 2760, 5280, 1215, 375);
    cmdViewRecords = button(c, "cmdViewRecords", QStringLiteral("&View records"), 3960, 5280, 1695, 375);

    // Screen readers announce each box by its label.
    lblCompany->setBuddy(cboCompany);
    lblPerson->setBuddy(txtCaller);
    lblTime->setBuddy(txtTime);
    lblDate->setBuddy(txtDate);
    lblProblem->setBuddy(txtProblem);
    lblResponse->setBuddy(txtResponse);
    lblAction->setBuddy(txtAction);
    lblCall->setBuddy(cboCall);

    Controls::setTabOrder({cboCompany, txtCaller, txtTime, txtDate, txtProblem, txtResponse, txtAction, cboCall,
                           cmdSubmit, cmdClear, cmdViewRecords});
    cboCompany->setFocus(Qt::OtherFocusReason);

    txtTime->installEventFilter(this);
    txtDate->installEventFilter(this);

    connect(cmdSubmit, &QPushButton::clicked, this, &frmMain::submitCall);
    connect(cmdClear, &QPushButton::clicked, this, &frmMain::clearForm);
    connect(cmdViewRecords, &QPushButton::clicked, this, &frmMain::viewRecords);
    // An access key pressed while the menu bar is in keyboard mode.
    for (QPushButton *withKey : {cmdSubmit, cmdViewRecords})
        withKey->installEventFilter(this);
    connect(cboCall, &QComboBox::editTextChanged, this, &frmMain::expandCallTaker);
}

void frmMain::buildClock()
{
    txtTimeNow = place<QLineEdit>(m_client, "txtTimeNow", ClockHiddenLeft, 120, 1455, 375);
    txtTimeNow->setReadOnly(true);
    txtTimeNow->setAlignment(Qt::AlignCenter);
    // A click may still put the caret in it, but Tab passes it by.
    txtTimeNow->setFocusPolicy(Qt::ClickFocus);
    QFont clockFont(QStringLiteral("Tahoma"));
    clockFont.setPointSizeF(9.75);
    clockFont.setWeight(QFont::Normal);
    clockFont.setItalic(false);
    clockFont.setUnderline(false);
    clockFont.setStrikeOut(false);
    txtTimeNow->setFont(clockFont);
    txtTimeNow->setVisible(false);

    auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    tmrTimeMoveIn = timer("tmrTimeMoveIn", 10);
    tmrTimeMoveOut = timer("tmrTimeMoveOut", 10);
    tmrTimeNow = timer("tmrTimeNow", 1);
    connect(tmrTimeMoveIn, &QTimer::timeout, this, &frmMain::moveInTick);
    connect(tmrTimeMoveOut, &QTimer::timeout, this, &frmMain::moveOutTick);
    connect(tmrTimeNow, &QTimer::timeout, this, &frmMain::clockTick);
}

void frmMain::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // One menu bar for every platform, never moved into a global menu.
    bar->setNativeMenuBar(false);

    auto menu = [](QWidget *owner, const char *name, const QString &caption) {
        auto *m = new QMenu(caption, owner);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto command = [this](QMenu *in, const char *name, const QString &caption, auto handler) {
        QAction *a = in->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    FileMenu = menu(bar, "FileMenu", QStringLiteral("&File"));
    bar->addMenu(FileMenu);
    ExitCommand = command(FileMenu, "ExitCommand", QStringLiteral("&Exit"), [this] { exitProgram(); });

    EditCommand = menu(bar, "EditCommand", QStringLiteral("&Edit"));
    bar->addMenu(EditCommand);
    ShowTime = command(EditCommand, "ShowTime", QStringLiteral("Show time"), [this] { showTime(); });
    FontSizeCommand = menu(EditCommand, "FontSizeCommand", QStringLiteral("&Font size"));
    EditCommand->addMenu(FontSizeCommand);
    for (int points : FontSizes) {
        const QByteArray name = "FontSize" + QByteArray::number(points);
        command(FontSizeCommand, name.constData(), QString::number(points),
                [this, points] { setEntryFontSize(points); });
    }
    NormalSizeCommand = command(EditCommand, "NormalSizeCommand", QStringLiteral("&Make form normal size"),
                                [this] { makeNormalSize(); });

    HelpMenu = menu(bar, "HelpMenu", QStringLiteral("&Help"));
    bar->addMenu(HelpMenu);
    AboutCommand = command(HelpMenu, "AboutCommand", QStringLiteral("About"), [this] { emit aboutRequested(); });
    ComplainCommand =
        command(HelpMenu, "ComplainCommand", QStringLiteral("Complain"), [this] { emit complainRequested(); });
}

PhoneData::Status frmMain::SaveCurrentRecord()
{
    SetField(m_record, Field::Company, cboCompany->text());
    SetField(m_record, Field::Caller, txtCaller->text());
    SetField(m_record, Field::CallTime, txtTime->text());
    SetField(m_record, Field::CallDate, txtDate->text());
    SetField(m_record, Field::Problem, storedText(txtProblem));
    SetField(m_record, Field::Response, storedText(txtResponse));
    SetField(m_record, Field::Action, storedText(txtAction));
    SetField(m_record, Field::TakenBy, cboCall->currentText());

    // The store writes the call and the new trailing blank record as one
    // step, so a failed write never leaves a call without its blank record
    // or a stored call overwritten.
    PhoneData::AppendResult placed;
    PhoneData::Status written = PhoneData::AppendCall(m_record, placed);
    if (written)
        PhoneData::ClearRecord(m_record);
    return written;
}

void frmMain::submitCall()
{
    HeldClose heldClose(this);
    const PhoneData::Status written = SaveCurrentRecord();
    heldClose.takeQueuedInput();
    if (!written) {
        // A close asked for meanwhile is dropped: it would throw away the
        // call, which the user could not know was not stored.
        heldClose.release();
        MessageBox::show(this,
                         QStringLiteral("Error writing data to that file, the data wasn't saved!\r\n\r\n"
                                        "Possible reason:   File is write protected"),
                         QMessageBox::Critical, MessageBox::Buttons::Ok, QStringLiteral("Error writing to file"));
        return;
    }
    cboCompany->setFocus(Qt::OtherFocusReason);
    // The box is shown first even when a close was asked for: the user
    // learns that the call is stored, and the window goes once it is answered.
    MessageBox::show(this, QStringLiteral("Data saved successfully"), QMessageBox::NoIcon);
    if (heldClose.release())
        close();
}

void frmMain::viewRecords()
{
    // The browser's opening read may wait for another copy's lock; this
    // window is closed only once the browser is there.
    HeldClose heldClose(this);
    emit viewRecordsRequested();
    if (heldClose.release())
        close();
}

void frmMain::clearForm()
{
    // The boxes' many reports of their new text would keep a screen reader
    // busy and move its idea of the focus to the last box; the focus stays
    // where it was, so it is told once, as the form cleared.
    Accessibility::fillPageQuietly([this] {
        cboCompany->setText(SelectCompanyPrompt);
        txtCaller->clear();
        txtTime->clear();
        txtDate->clear();
        txtProblem->clear();
        txtResponse->clear();
        txtAction->clear();
        cboCall->setEditText(SelectNamePrompt);
    });
    Accessibility::announceInWindow(this, QStringLiteral("Form cleared"));
}

void frmMain::expandCallTaker(const QString &text)
{
    if (text == QLatin1String("s")) {
        const QString name = QStringLiteral("Marwenna");
        // The list's position follows the name, so Down and Up go on from
        // it; choosing the entry puts the name in the box, once.
        const int listed = cboCall->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (listed >= 0 && listed != cboCall->currentIndex())
            cboCall->setCurrentIndex(listed);
        if (cboCall->currentText() != name)
            cboCall->setEditText(name);
        // Orca 43 speaks the control again on a second focus report; Orca 48
        // passes that over and speaks an announcement.
        Accessibility::reportFocusAgain(cboCall);
        Accessibility::announce(cboCall, cboCall->currentText());
    }
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Shortcut && (watched == cmdSubmit || watched == cmdViewRecords))
        takeFocusFromMenuBar();
    if (event->type() == QEvent::FocusIn && (watched == txtTime || watched == txtDate)) {
        // Only a move from another control fills the box, not the window coming
        // back to the front or a menu or message box closing over it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
            && reason != Qt::MenuBarFocusReason) {
            auto *box = static_cast<QLineEdit *>(watched);
            Accessibility::fillAfterFocusReport(box, [this, box] { fillTimeBox(box); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::fillTimeBox(QLineEdit *box)
{
    const std::time_t now = m_clock();
    if (box == txtTime)
        txtTime->setText(LocaleTime::longTime(now));
    else
        txtDate->setText(LocaleTime::shortDate(now));
}

void frmMain::exitProgram()
{
    // No tick may run once the program is ending.
    tmrTimeMoveIn->stop();
    tmrTimeMoveOut->stop();
    tmrTimeNow->stop();
    emit exitRequested();
}

QList<QWidget *> frmMain::entryFields() const
{
    return {cboCompany, txtCaller, txtTime, txtDate, txtProblem, txtResponse, txtAction};
}

void frmMain::setEntryFontSize(int points)
{
    for (QWidget *field : entryFields()) {
        QFont font = field->font();
        font.setPointSize(points);
        field->setFont(font);
    }
    tellResult(QStringLiteral("Font size %1").arg(points));
}

void frmMain::tellResult(const QString &result)
{
    // Told once the menu has closed and the focus is back in the form.
    Accessibility::announceInWindowWhenSettled(this, result);
}

void frmMain::makeNormalSize()
{
    const bool wasNormal = !(windowState() & NotNormal);
    // A restored window goes back to where it stood before it was maximised;
    // the window manager may only get round to that after this handler, so
    // the place is taken from Qt rather than from the geometry of the moment.
    const QPoint innerCorner = wasNormal ? geometry().topLeft() : normalGeometry().topLeft();
    // Asked while the state is still the old one: once restored, the frame
    // of the moment can still be the maximised one.
    const QMargins frame = WindowFrame::normalFrame(this);
    if (!wasNormal)
        setWindowState(windowState() & ~NotNormal);
    // The normal size grows with the text, as the client area does.
    const double scale = m_layout->scale();
    const int innerHeight = TextLayout::scaledPixels(6525, scale) - frame.top() - frame.bottom();
    const int innerWidth = TextLayout::scaledPixels(6330, scale) - frame.left() - frame.right();
    if (wasNormal) {
        const QSize before = size();
        resize(width(), innerHeight);
        resize(innerWidth, height());
        WindowFrame::resizeAgainOnEcho(this, before);
    } else if (!WindowFrame::resizeOnceRestored(this, QSize(innerWidth, innerHeight))) {
        setGeometry(QRect(innerCorner, QSize(innerWidth, innerHeight)));
    }
    tellResult(QStringLiteral("Normal size"));
}

void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Before Qt gives the focus back to whatever the window last had.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        takeFocusFromMenuBar();
}

void frmMain::takeFocusFromMenuBar()
{
    // A lone Alt puts the menu bar into keyboard mode; so can an access key
    // whose Alt reaches the toolkit before its letter (as it does through a
    // screen reader). Left like that, the menu bar keeps the focus with no
    // menu open: no focus ring, and the next keys go to the menu bar.
    QMenuBar *bar = menuBar();
    if (focusWidget() != bar)
        return;
    QAction *active = bar->activeAction();
    if (active && active->menu() && active->menu()->isVisible())
        return;
    QWidget *back = m_lastControl ? m_lastControl.data() : cboCompany;
    // Not a move from another control: Time and Date keep their text.
    back->setFocus(Qt::MenuBarFocusReason);
}

void frmMain::setTimeNowLeft(float twips)
{
    m_timeNowLeft = twips;
    QRectF place = Controls::designPlace(txtTimeNow);
    place.moveLeft(twips);
    Controls::setDesignPlace(txtTimeNow, place);
    txtTimeNow->move(TextLayout::scaledPixels(twips, m_layout->scale()), txtTimeNow->y());
}

void frmMain::applyScale(double scale)
{
    txtTimeNow->setGeometry(TextLayout::scaledRect(Controls::designPlace(txtTimeNow), scale));
    // The design size is the client area's; the menu bar sits on top of it.
    // A maximised window keeps the size the desktop gives it.
    if (windowState() & NotNormal)
        return;
    const QSize client = TextLayout::scaledSize(DesignWidth, DesignHeight, scale);
    TextLayout::resizeWindow(this, client + QSize(0, menuBar()->heightForWidth(client.width())));
}

void frmMain::showTime()
{
    // Enabling a timer that is already enabled changes nothing: its next tick
    // keeps its time.
    const auto enable = [](QTimer *timer) {
        if (!timer->isActive())
            timer->start();
    };
    const float left = timeNowLeft();
    if (left == ClockHiddenLeft) {
        enable(tmrTimeMoveIn);
        tellResult(QStringLiteral("Clock shown"));
    } else if (left == ClockShownLeft) {
        enable(tmrTimeMoveOut);
        tellResult(QStringLiteral("Clock hidden"));
    }
}

void frmMain::moveInTick()
{
    txtTimeNow->setVisible(true);
    // The whole slide happens inside this one tick, step by step.
    while (timeNowLeft() > ClockShownLeft)
        setTimeNowLeft(timeNowLeft() - ClockStep);
    if (timeNowLeft() == ClockShownLeft) {
        tmrTimeNow->start();
        tmrTimeMoveIn->stop();
    }
}

void frmMain::moveOutTick()
{
    while (timeNowLeft() < ClockHiddenLeft)
        setTimeNowLeft(timeNowLeft() + ClockStep);
    if (timeNowLeft() == ClockHiddenLeft) {
        tmrTimeNow->stop();
        tmrTimeMoveOut->stop();
        txtTimeNow->setVisible(false);
    }
}

void frmMain::clockTick()
{
    // The tick comes every millisecond; rewriting and repainting the same text
    // each time cost an idle program more than 2 % of a core (bench_clock).
    const QString now = LocaleTime::longTime(m_clock());
    if (txtTimeNow->text() != now)
        txtTimeNow->setText(now);
}
