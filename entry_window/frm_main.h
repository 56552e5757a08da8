#pragma once

#include "locale_time.h"
#include "phone_data.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The call entry window: the start-up window where each call is typed in and submitted.
class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    // onLoad runs as the window loads, before it is first shown.
    explicit frmMain(LocaleTime::Clock clock = LocaleTime::systemNow,
                     std::function<void()> onLoad = {}, QWidget *parent = nullptr);

    // The eleven call-takers offered in cboCall, in their fixed order.
    static const QStringList CallTakers;

    void SaveCurrentRecord();

signals:
    void viewRecordsRequested();
    void aboutRequested();
    void complainRequested();
    void exitRequested();

private:
    void buildControls();
    void submitCall();
    void clearForm();
    void expandCallTaker(const QString &text);
    bool eventFilter(QObject *watched, QEvent *event) override;

    LocaleTime::Clock m_clock;

    PhoneData::CallRecord m_record;
    std::int32_t RecordLength = PhoneData::RecordLength;
    std::int32_t CurrentRecord = 0;
    std::int32_t LastRecord = 0;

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
};
