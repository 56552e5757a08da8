// SPDX-License-Identifier: MIT
#pragma once

#include "data_file.h"
#include "locale_time.h"
#include "phone_data.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace TextLayout {
class Layout;
}

// The call entry window: the start-up window where each call is typed in and
// submitted. It also carries the program's menu bar and the sliding clock.
class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    // onLoad runs as the window loads, before it is first shown.
    explicit frmMain(LocaleTime::Clock clock = LocaleTime::systemNow, const std::function<void()> &onLoad = {},
                     QWidget *parent = nullptr);

    // The client area's design size in twips, below the menu bar.
    static constexpr double DesignWidth = 6210;
    static constexpr double DesignHeight = 5835;

    // The eleven call-takers offered in cboCall, in their fixed order.
    static const QStringList CallTakers;

    // The clock box's left edge in twips: off the right edge, and in the corner.
    static constexpr float ClockHiddenLeft = 6240.0f;
    static constexpr float ClockShownLeft = 4200.0f;
    static constexpr float ClockStep = 10.0f;

    // The font sizes the Font size menu offers, in points.
    static constexpr int FontSizes[] = {8, 10, 12, 14};

    // Fills the record buffer from the eight input controls and appends it to
    // the data file, behind the stored calls and with a new blank record.
    PhoneData::Status SaveCurrentRecord();

    // The menu commands and the clock's timer ticks, one state step each.
    void showTime();
    void moveInTick();
    void moveOutTick();
    void clockTick();
    void setEntryFontSize(int points);
    void makeNormalSize();
    void exitProgram();

    // The clock box's left in twips, as the slides see it.
    float timeNowLeft() const { return m_timeNowLeft; }
    void setTimeNowLeft(float twips);

signals:
    void viewRecordsRequested();
    void aboutRequested();
    void complainRequested();
    void exitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    void buildMenu();
    void buildClock();
    void submitCall();
    void viewRecords();
    void clearForm();
    void expandCallTaker(const QString &text);
    void fillTimeBox(QLineEdit *box);
    QList<QWidget *> entryFields() const;
    void takeFocusFromMenuBar();
    void applyScale(double scale);
    // A screen reader hears what a menu command did ("Font size 14").
    void tellResult(const QString &result);

    LocaleTime::Clock m_clock;

    PhoneData::CallRecord m_record;

    QWidget *m_client = nullptr;
    QLabel *lblCompany = nullptr;
    QLineEdit *cboCompany = nullptr;
    QLabel *lblPerson = nullptr;
    QLineEdit *txtCaller = nullptr;
    QLabel *lblTime = nullptr;
    QLineEdit *txtTime = nullptr;
    QLabel *lblDate = nullptr;
    QLineEdit *txtDate = nullptr;
    QLabel *lblProblem = nullptr;
    QPlainTextEdit *txtProblem = nullptr;
    QLabel *lblResponse = nullptr;
    QPlainTextEdit *txtResponse = nullptr;
    QLabel *lblAction = nullptr;
    QPlainTextEdit *txtAction = nullptr;
    QLabel *lblCall = nullptr;
    QComboBox *cboCall = nullptr;
    QPushButton *cmdSubmit = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdViewRecords = nullptr;
    QLineEdit *txtTimeNow = nullptr;

    QMenu *FileMenu = nullptr;
    QAction *ExitCommand = nullptr;
    QMenu *EditCommand = nullptr;
    QAction *ShowTime = nullptr;
    QMenu *FontSizeCommand = nullptr;
    QAction *NormalSizeCommand = nullptr;
    QMenu *HelpMenu = nullptr;
    QAction *AboutCommand = nullptr;
    QAction *ComplainCommand = nullptr;

    // The controls' places follow their fonts.
    TextLayout::Layout *m_layout = nullptr;

    QTimer *tmrTimeMoveIn = nullptr;
    QTimer *tmrTimeMoveOut = nullptr;
    QTimer *tmrTimeNow = nullptr;

    // Ten twips are two thirds of a pixel, so the widget's pixel position
    // cannot hold the slide's position; this can, exactly, in whole twips.
    float m_timeNowLeft = ClockHiddenLeft;

    // The control of the form that last held the focus, where the focus goes
    // back when the menu bar is left holding it.
    QPointer<QWidget> m_lastControl;
};
