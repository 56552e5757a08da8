// SPDX-License-Identifier: MIT
#include "frm_records.h"

#include "accessibility.h"
#include "controls.h"
#include "data_file.h"
#include "held_close.h"
#include "locale_time.h"
#include "message_box.h"
#include "text_layout.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <utility>

using PhoneData::Status;

namespace {

const QString ErrorTitle = QStringLiteral("Error");
const QString DeleteFailed = QStringLiteral("Error deleting records");

using Controls::button;
using Controls::label;

// Every box is multi-line and read-only, and takes the focus only from a click
// or from the browser itself.
QPlainTextEdit *box(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *control = Controls::multiLine(parent, name, left, top, width, height);
    control->setReadOnly(true);
    control->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    control->setFocusPolicy(Qt::ClickFocus);
    // Most of the boxes are one line high; the margin Qt keeps above and
    // below the text would leave that line no room for its descenders.
    control->document()->setDocumentMargin(2);
    return control;
}

} // namespace

frmRecords::frmRecords(LoadFailure loadFailure, QWidget *loadBoxOwner)
    : m_loadFailure(loadFailure), m_loadBoxOwner(loadBoxOwner)
{
    setObjectName(QStringLiteral("frmRecords"));
    setWindowTitle(QStringLiteral("View records"));
    buildControls();
    Load();
    // Only the construction's load follows a Delete all.
    m_loadFailure = LoadFailure::OwnWords;
}

void frmRecords::buildControls()
{
    Label1 = label(this, "Label1", QStringLiteral("Company:"), 120, 360, 855, 255);
    cboCompany = box(this, "cboCompany", 1080, 360, 2775, 285);
    Label2 = label(this, "Label2", QStringLiteral("Caller:"), 120, 720, 495, 255);
    txtCaller = box(this, "txtCaller", 1080, 720, 2775, 285);
    Label3 = label(this, "Label3", QStringLiteral("Time:"), 120, 1080, 375, 255);
    txtTime = box(this, "txtTime", 1080, 1080, 1575, 285);
    Label4 = label(this, "Label4", QStringLiteral("Date:"), 120, 1440, 495, 255);
    txtDate = box(this, "txtDate", 1080, 1440, 1575, 285);
    Label5 = label(this, "Label5", QStringLiteral("Problem:"), 120, 1800, 615, 255);
    txtProblem = box(this, "txtProblem", 1080, 1800, 4215, 1125);
    Label6 = label(this, "Label6", QStringLiteral("Response:"), 120, 3000, 855, 255);
    txtResponse = box(this, "txtResponse", 1080, 3000, 4215, 1125);
    Label7 = label(this, "Label7", QStringLiteral("Action:"), 120, 4320, 615, 255);
    txtAction = box(this, "txtAction", 1080, 4200, 4215, 1125);
    cboCall = box(this, "cboCall", 1080, 5400, 1815, 315);

    cmdBack = button(this, "cmdBack", QStringLiteral("<      &Back"), 1800, 5880, 1335, 375);
    cmdNext = button(this, "cmdNext", QStringLiteral("&Next      >"), 3120, 5880, 1335, 375);
    cmdDeleteAll = button(this, "cmdDeleteAll", QStringLiteral("&Delete all records"), 1800, 6240, 2655, 375);
    cmdClose = button(this, "cmdClose", QStringLiteral("Close"), 1800, 6600, 2655, 375);
    // The arrows and the spaces that place them are drawing, not words.
    cmdBack->setAccessibleName(QStringLiteral("Back"));
    cmdNext->setAccessibleName(QStringLiteral("Next"));

    // In the order of the record's fields, which is also the order of reads and writes.
    m_boxes = {cboCompany, txtCaller, txtTime, txtDate, txtProblem, txtResponse, txtAction, cboCall};

    // Screen readers announce each box by its label; cboCall has none.
    Label1->setBuddy(cboCompany);
    Label2->setBuddy(txtCaller);
    Label3->setBuddy(txtTime);
    Label4->setBuddy(txtDate);
    Label5->setBuddy(txtProblem);
    Label6->setBuddy(txtResponse);
    Label7->setBuddy(txtAction);
    cboCall->setAccessibleName(QStringLiteral("Call taken by"));

    // The client area grows with the text; the controls follow their fonts.
    auto *layout = new TextLayout::Layout(this, [this](double scale) {
        TextLayout::resizeWindow(this, TextLayout::scaledSize(DesignWidth, DesignHeight, scale));
    });
    for (QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control == txtTime)
            layout->add(control, LocaleTime::longTimeShapes());
        else if (control == txtDate)
            layout->add(control, LocaleTime::shortDateShapes());
        else
            layout->add(control);
    }
    layout->update();

    // The design's tab indices: Next, Back, Delete all, then the boxes (which
    // Tab skips, as they take no keyboard focus), then Close.
    Controls::setTabOrder({cmdNext, cmdBack, cmdDeleteAll, cboCompany, txtCaller, txtTime, txtDate, txtProblem,
                           txtResponse, txtAction, cboCall, cmdClose});

    connect(cmdBack, &QPushButton::clicked, this, [this] { holdCloseDuring(&frmRecords::moveBack); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { holdCloseDuring(&frmRecords::moveNext); });
    connect(cmdDeleteAll, &QPushButton::clicked, this, [this] { holdCloseDuring(&frmRecords::deleteAll); });
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

void frmRecords::Load()
{
    CurrentRecord = 1;
    LastRecord = 0;

    Status status = PhoneData::EnsureDataFile();
    if (!status) {
        reportFileFailure(QStringLiteral("The data file %1 could not be opened or created, "
                                         "so no records can be shown.")
                              .arg(PhoneData::DataFileName),
                          status);
        enterFailedState();
        return;
    }
    std::int32_t length = 0;
    status = PhoneData::DataFileLength(length);
    if (!status) {
        reportFileFailure(QStringLiteral("The length of the data file %1 could not be read, "
                                         "so no records can be shown.")
                              .arg(PhoneData::DataFileName),
                          status);
        enterFailedState();
        return;
    }
    // No lower bound: up to half a record counts as no record at all.
    LastRecord = PhoneData::RecordsInFile(length);

    // Record 1 is read even from an empty file; that shows blank boxes.
    if (!ShowCurrentRecord()) {
        // Nothing trustworthy is shown, so nothing may be written back or deleted.
        LastRecord = 0;
        enterFailedState();
        return;
    }
    const std::int32_t stored = callsAsSubmitCountsThem(length);
    if (LastRecord == 0) {
        enterEmptyState();
    } else {
        cmdNext->setFocus(Qt::OtherFocusReason);
        // A reader says the first call with the caption as the window appears.
        if (m_shown[0].isEmpty())
            Accessibility::nameAfterCaption(this);
        else
            Accessibility::nameByFirstPage(this, m_shown[0]);
    }
    if (stored > std::max(LastRecord - 1, 0) && !m_toldDamaged) {
        m_toldDamaged = true;
        // Once the window is on screen, over it.
        QTimer::singleShot(0, this, [this, stored, shown = std::max(LastRecord - 1, 0)] {
            MessageBox::show(this,
                             QStringLiteral("The data file %1 is damaged: it holds %2 calls, and the browser "
                                            "can show %3 of them. No call is lost; dialvane-calls list shows "
                                            "them all, and dialvane-calls check says what is wrong.")
                                 .arg(PhoneData::DataFileName)
                                 .arg(stored)
                                 .arg(shown),
                             QMessageBox::Warning);
        });
    }
}

std::int32_t frmRecords::callsAsSubmitCountsThem(std::int32_t length)
{
    // A partial last record counts as a whole one, and a last record that is
    // not blank as a call, as Submit counts them before it appends.
    const std::int32_t whole = (length + PhoneData::RecordLength - 1) / PhoneData::RecordLength;
    if (whole == 0)
        return 0;
    PhoneData::CallRecord last;
    if (!PhoneData::GetRecord(whole, last))
        return 0; // nothing more is known than the browser's own count
    const bool blank = PhoneData::encodeRecord(last) == QByteArray(PhoneData::RecordLength, ' ');
    return PhoneData::AppendPosition(length, blank) - 1;
}

void frmRecords::enterEmptyState()
{
    setWindowTitle(QStringLiteral("View records - there are no records to view"));
    cmdNext->setEnabled(false);
    cmdBack->setEnabled(false);
    cmdDeleteAll->setEnabled(false);
    cmdClose->setFocus(Qt::OtherFocusReason);
    Accessibility::nameAfterCaption(this);
}

void frmRecords::enterFailedState()
{
    enterEmptyState();
    if (m_busy)
        setWindowTitle(QStringLiteral("View records - %1 is busy").arg(PhoneData::DataFileName));
}

bool frmRecords::ShowCurrentRecord()
{
    PhoneData::CallRecord read;
    const Status status = PhoneData::GetRecord(CurrentRecord, read);
    if (!status) {
        reportFileFailure(QStringLiteral("Record %1 could not be read from the data file %2.")
                              .arg(CurrentRecord)
                              .arg(PhoneData::DataFileName),
                          status);
        return false;
    }
    m_record = read;
    // Decoding and encoding give back every byte, so these are the bytes read.
    m_readBytes = PhoneData::encodeRecord(read);
    Accessibility::fillPageQuietly([this] {
        for (std::size_t i = 0; i < PhoneData::AllFields.size(); ++i) {
            m_shown[i] = PhoneData::FieldText(m_record, PhoneData::AllFields[i]);
            m_boxes[i]->setPlainText(displayText(m_shown[i]));
        }
        setWindowTitle(QStringLiteral("Record ") + captionNumber(CurrentRecord) + QStringLiteral(" of ")
                       + captionNumber(LastRecord - 1));
    });
    return true;
}

bool frmRecords::SaveCurrentRecord()
{
    const QString failed = QStringLiteral("Record %1 could not be written back to the data file %2, "
                                          "so the browser stays at this record.")
                               .arg(CurrentRecord)
                               .arg(PhoneData::DataFileName);

    // The boxes are read-only, so what they hold is exactly what was shown;
    // writing the kept texts keeps line breaks and NULs byte for byte. The
    // store neither recreates a removed file nor fills up a shortened one.
    PhoneData::CallRecord written = m_record;
    for (std::size_t i = 0; i < PhoneData::AllFields.size(); ++i)
        PhoneData::SetField(written, PhoneData::AllFields[i], m_shown[i]);
    PhoneData::WriteBack outcome = PhoneData::WriteBack::Written;
    const Status status = PhoneData::WriteBackRecord(CurrentRecord, m_readBytes, written, outcome);
    if (!status) {
        reportFileFailure(failed, status);
        return false;
    }
    if (outcome == PhoneData::WriteBack::Conflict) {
        // Writing now would put back what was shown over the other program's
        // record; the records are read afresh instead.
        takeHeldInput();
        MessageBox::show(this,
                         QStringLiteral("Another program has changed the data file %1 since record %2 was "
                                        "shown, so the record was not written back. The records are read "
                                        "afresh.")
                             .arg(PhoneData::DataFileName)
                             .arg(CurrentRecord),
                         QMessageBox::Warning, MessageBox::Buttons::Ok, ErrorTitle);
        Load();
        return false;
    }
    if (outcome == PhoneData::WriteBack::NotWritable) {
        // The boxes are read-only, so nothing typed is lost by not writing:
        // the browser pages on, and says once why nothing is written back.
        if (!m_toldNotWritable) {
            takeHeldInput();
            MessageBox::show(this,
                             QStringLiteral("The data file %1 is write-protected, so the records are shown but "
                                            "not written back.")
                                 .arg(PhoneData::DataFileName),
                             QMessageBox::Information);
        }
        m_toldNotWritable = true;
        return true;
    }
    m_record = written;
    m_readBytes = PhoneData::encodeRecord(written);
    return true;
}

void frmRecords::holdCloseDuring(void (frmRecords::*operation)())
{
    HeldClose held(this);
    m_heldClose = &held;
    const QPointer<frmRecords> self(this);
    (this->*operation)();
    // Delete all ends the hold itself when it has the browser loaded afresh.
    if (!self || !m_heldClose)
        return;
    m_heldClose = nullptr;
    // Nothing the user typed is lost: the boxes are read-only, and the
    // record is written back by then. A close still queued with the input
    // comes after this on its own.
    if (held.release())
        close();
}

void frmRecords::takeHeldInput()
{
    // The opening read runs within the main window's hold, with none of this
    // window's own: the main window's queued close is kept the same way.
    HeldClose::takeQueuedInput();
}

void frmRecords::moveBack()
{
    bool turned = false;
    if (CurrentRecord == 1) {
        MessageBox::show(this, QStringLiteral("Beginning of file!"), QMessageBox::Warning);
    } else if (SaveCurrentRecord()) {
        --CurrentRecord;
        turned = ShowCurrentRecord();
        if (!turned)
            ++CurrentRecord;
    }
    cboCompany->setFocus(Qt::OtherFocusReason);
    // Told once the focus is where it stays.
    if (turned)
        Accessibility::announcePageTurn(this, cboCompany, m_shown[0]);
}

void frmRecords::moveNext()
{
    bool turned = false;
    if (CurrentRecord + 1 >= LastRecord) {
        MessageBox::show(this, QStringLiteral("End of file!"), QMessageBox::Warning, MessageBox::Buttons::Ok,
                         ErrorTitle);
    } else if (SaveCurrentRecord()) {
        ++CurrentRecord;
        turned = ShowCurrentRecord();
        if (!turned)
            --CurrentRecord;
    }
    cboCompany->setFocus(Qt::OtherFocusReason);
    // Told once the focus is where it stays.
    if (turned)
        Accessibility::announcePageTurn(this, cboCompany, m_shown[0]);
}

void frmRecords::deleteAll()
{
    const auto answer =
        MessageBox::show(this, QStringLiteral("Are you sure you want to delete all the records?"),
                         QMessageBox::Question, MessageBox::Buttons::YesNo, QStringLiteral("Confirm file delete"));
    if (answer != QMessageBox::Yes) {
        // Back on the button that asked, whichever control the window
        // manager handed the focus to as the question closed.
        cmdDeleteAll->setFocus(Qt::OtherFocusReason);
        return;
    }

    // The shown record is not written back: it is about to go with the rest.
    const Status deleted = PhoneData::DeleteDataFile();
    takeHeldInput();
    if (!deleted) {
        MessageBox::show(this, DeleteFailed, QMessageBox::Critical, MessageBox::Buttons::Ok, ErrorTitle);
        return;
    }
    // Closed during the deletion, the browser is not loaded afresh. The hold
    // ends first either way: the reload closes this window.
    HeldClose *held = std::exchange(m_heldClose, nullptr);
    if (held && held->release()) {
        close();
        return;
    }

    // Whenever the fresh window loads, by a direct or a queued connection, it
    // tells its failure as this deletion's.
    emit reloadRequested(LoadFailure::AsDeleteAll);
}

void frmRecords::reportFileFailure(const QString &what, const Status &status)
{
    takeHeldInput();
    // Another copy held the file for longer than an operation waits.
    m_busy = status.error == EAGAIN;
    if (m_loadFailure == LoadFailure::AsDeleteAll) {
        // Told once, whichever step failed.
        m_loadFailure = LoadFailure::OwnWords;
        MessageBox::show(boxOwner(), DeleteFailed, QMessageBox::Critical, MessageBox::Buttons::Ok, ErrorTitle);
        return;
    }
    QString text = m_busy ? QStringLiteral("The data file %1 is busy: another copy of Dialvane has held it "
                                           "too long. Try again in a moment; View records shows the "
                                           "records once the file is free.")
                                .arg(PhoneData::DataFileName)
                          : what;
    if (!status.reason.isEmpty())
        text += QStringLiteral("\n\n") + status.reason;
    MessageBox::show(boxOwner(), text, QMessageBox::Critical, MessageBox::Buttons::Ok, ErrorTitle);
}

QWidget *frmRecords::boxOwner()
{
    // A box transient for a window not yet on screen has no window to stand
    // over: the compositor or window manager would place it anywhere.
    if (isVisible() || !m_loadBoxOwner)
        return this;
    return m_loadBoxOwner;
}

QString frmRecords::captionNumber(std::int32_t number)
{
    const QString digits = QString::number(number);
    return number >= 0 ? QLatin1Char(' ') + digits : digits;
}

QString frmRecords::displayText(const QString &stored)
{
    QString shown;
    shown.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const char16_t unit = stored.at(i).unicode();
        if (unit == u'\r') {
            shown += QLatin1Char('\n');
            if (i + 1 < stored.size() && stored.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (unit < 0x20 && unit != u'\n' && unit != u'\t') {
            shown += QChar(char16_t(0x2400 + unit)); // the Control Pictures block
        } else if (unit == 0x7f) {
            shown += QChar(char16_t(0x2421));
        } else {
            shown += QChar(unit); // line feeds and tabs among them
        }
    }
    return shown;
}
