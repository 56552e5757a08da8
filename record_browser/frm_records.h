// SPDX-License-Identifier: MIT
#pragma once

#include "data_file.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class HeldClose;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The record browser: pages through the stored calls one at a time, writes
// each shown record back before it moves, and can delete them all.
class frmRecords : public QWidget
{
    Q_OBJECT

public:
    // How a failing load is told: in its own words, or, for the load that
    // follows Delete all, as the deletion's failure.
    enum class LoadFailure { OwnWords, AsDeleteAll };

    // The client area's design size in twips.
    static constexpr double DesignWidth = 6315;
    static constexpr double DesignHeight = 7110;

    // Construction is the window's load: the file is counted and record 1
    // shown. The window is not on screen yet then, so a box the load shows
    // stands over loadBoxOwner, the window that asked for the browser.
    explicit frmRecords(LoadFailure loadFailure = LoadFailure::OwnWords, QWidget *loadBoxOwner = nullptr);

    // Both report a failing data-file operation themselves and return false;
    // the position and the shown record are then left as they were. When
    // another program changed the shown record, SaveCurrentRecord writes
    // nothing, says so, reads the file afresh from record 1 and returns false.
    bool ShowCurrentRecord();
    bool SaveCurrentRecord();

    // The caption number: a leading space for zero and above, a minus sign below.
    static QString captionNumber(std::int32_t number);
    // What a read-only box shows for a stored text: line breaks as line
    // breaks, control characters as their visible symbols.
    static QString displayText(const QString &stored);

signals:
    // Delete all asks to be unloaded and loaded afresh, the fresh window
    // made with loadFailure.
    void reloadRequested(frmRecords::LoadFailure loadFailure);

private:
    void buildControls();
    void Load();
    void enterEmptyState();
    // How many calls the file holds as Submit and the companion tool count
    // them; more than the browser's own count only in a damaged file.
    static std::int32_t callsAsSubmitCountsThem(std::int32_t length);
    // After a load that failed: the empty state, but a file another copy
    // holds locked is said to be busy, not to hold no records.
    void enterFailedState();
    // Runs a button's operation; a close asked for while it waits for the
    // file is honoured once it has ended.
    void holdCloseDuring(void (frmRecords::*operation)());
    // Before a box comes up during an operation, or the window is loaded
    // afresh: the close request queued meanwhile is kept, not dropped under
    // the box or with the old window.
    void takeHeldInput();
    void moveBack();
    void moveNext();
    void deleteAll();
    void reportFileFailure(const QString &what, const PhoneData::Status &status);
    // The window a box belongs to: this one once it is shown.
    QWidget *boxOwner();

    PhoneData::CallRecord m_record;
    // The record's 830 bytes as read when it was shown: the write-back
    // compares them with what is there then, to notice another program's change.
    QByteArray m_readBytes;
    // The exact FieldText shown in each box, so a write-back stores what was
    // read even where the box shows it in another form.
    std::array<QString, 8> m_shown;
    // OwnWords once the construction's load is done or the deletion's failure told.
    LoadFailure m_loadFailure;
    QPointer<QWidget> m_loadBoxOwner;
    // The running operation's hold on a close request, or null.
    HeldClose *m_heldClose = nullptr;
    // Whether the last failure told was another copy holding the file too long.
    bool m_busy = false;
    // Whether the user has been told that the file may only be read.
    bool m_toldNotWritable = false;
    // Whether the user has been told that a damaged file holds more calls
    // than the browser can show.
    bool m_toldDamaged = false;
    std::int32_t CurrentRecord = 1;
    std::int32_t LastRecord = 0;

    QLabel *Label1 = nullptr;
    QPlainTextEdit *cboCompany = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *txtCaller = nullptr;
    QLabel *Label3 = nullptr;
    QPlainTextEdit *txtTime = nullptr;
    QLabel *Label4 = nullptr;
    QPlainTextEdit *txtDate = nullptr;
    QLabel *Label5 = nullptr;
    QPlainTextEdit *txtProblem = nullptr;
    QLabel *Label6 = nullptr;
    QPlainTextEdit *txtResponse = nullptr;
    QLabel *Label7 = nullptr;
    QPlainTextEdit *txtAction = nullptr;
    QPlainTextEdit *cboCall = nullptr;
    QPushButton *cmdBack = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdDeleteAll = nullptr;
    QPushButton *cmdClose = nullptr;

    std::array<QPlainTextEdit *, 8> m_boxes{};
};
