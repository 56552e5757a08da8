#include "frm_main.h"

#include "data_file.h"
#include "message_box.h"
#include "twips.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using PhoneData::Field;

const QStringList frmMain::CallTakers = {
    QStringLiteral("Marwenna"), QStringLiteral("Tobias Ferrand"), QStringLiteral("Ilse Varga"),
    QStringLiteral("Duncan Achterberg"), QStringLiteral("Priya Ramaswamy"), QStringLiteral("Oskar Lindqvist"),
    QStringLiteral("Fenella Brooke"), QStringLiteral("Kwame Asante"), QStringLiteral("Rosalind Kerr"),
    QStringLiteral("Matteo Bellandi"), QStringLiteral("Yuki Tanabe"),
};

namespace {

const QString SelectCompanyPrompt = QStringLiteral("(Select a company)");
const QString SelectNamePrompt = QStringLiteral("(Select a name)");

template <typename Control>
Control *place(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(Twips::toRect(left, top, width, height));
    return control;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, double left, double top,
              double width, double height)
{
    auto *control = place<QLabel>(parent, name, left, top, width, height);
    control->setText(caption);
    return control;
}

QPlainTextEdit *multiLine(QWidget *parent, const char *name, double left, double top, double width,
                          double height)
{
    auto *box = place<QPlainTextEdit>(parent, name, left, top, width, height);
    box->setTabChangesFocus(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

// Line breaks are stored as CR LF, as the desk's other tools expect.
QString storedText(const QPlainTextEdit *box)
{
    return box->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

} // namespace

frmMain::frmMain(LocaleTime::Clock clock, std::function<void()> onLoad, QWidget *parent)
    : QMainWindow(parent), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Dialvane"));
    setWindowIcon(QIcon(QStringLiteral(":/entry_window/dialvane.svg")));
    buildControls();

    const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    resize(Twips::toSize(6210, 5835) + QSize(0, menuHeight));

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
    cboCompany = place<QLineEdit>(c, "cboCompany", 1080, 600, 2775, 285);
    lblPerson = label(c, "lblPerson", QStringLiteral("Caller:"), 120, 960, 615, 255);
    txtCaller = place<QLineEdit>(c, "txtCaller", 1080, 960, 2775, 285);
    lblTime = label(c, "lblTime", QStringLiteral("Time:"), 120, 1320, 495, 255);
    txtTime = place<QLineEdit>(c, "txtTime", 1080, 1320, 975, 285);
    lblDate = label(c, "lblDate", QStringLiteral("Date:"), 120, 1680, 495, 255);
    txtDate = place<QLineEdit>(c, "txtDate", 1080, 1680, 975, 285);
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
    cboCall->setCurrentIndex(-1);
    cboCall->setEditText(SelectNamePrompt);

    cmdSubmit = place<QPushButton>(c, "cmdSubmit", 1080, 5280, 1695, 375);
    cmdSubmit->setText(QStringLiteral("&Submit"));
    cmdClear = place<QPushButton>(c, "cmdClear", 2760, 5280, 1215, 375);
    cmdClear->setText(QStringLiteral("Clear"));
    cmdViewRecords = place<QPushButton>(c, "cmdViewRecords", 3960, 5280, 1695, 375);
    cmdViewRecords->setText(QStringLiteral("&View records"));
    for (QPushButton *button : {cmdSubmit, cmdClear, cmdViewRecords}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    txtTimeNow = place<QLineEdit>(c, "txtTimeNow", 6240, 120, 1455, 375);
    txtTimeNow->setReadOnly(true);
    txtTimeNow->setAlignment(Qt::AlignCenter);
    txtTimeNow->setFocusPolicy(Qt::ClickFocus);
    QFont clockFont(QStringLiteral("Tahoma"));
    clockFont.setPointSizeF(9.75);
    clockFont.setWeight(QFont::Normal);
    txtTimeNow->setFont(clockFont);
    txtTimeNow->setVisible(false);

    // Screen readers announce each box by its label.
    lblCompany->setBuddy(cboCompany);
    lblPerson->setBuddy(txtCaller);
    lblTime->setBuddy(txtTime);
    lblDate->setBuddy(txtDate);
    lblProblem->setBuddy(txtProblem);
    lblResponse->setBuddy(txtResponse);
    lblAction->setBuddy(txtAction);
    lblCall->setBuddy(cboCall);

    const QList<QWidget *> tabOrder{cboCompany, txtCaller,   txtTime,   txtDate,
                                    txtProblem, txtResponse, txtAction, cboCall,
                                    cmdSubmit,  cmdClear,    cmdViewRecords};
    for (int i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    cboCompany->setFocus(Qt::OtherFocusReason);

    txtTime->installEventFilter(this);
    txtDate->installEventFilter(this);

    connect(cmdSubmit, &QPushButton::clicked, this, &frmMain::submitCall);
    connect(cmdClear, &QPushButton::clicked, this, &frmMain::clearForm);
    connect(cmdViewRecords, &QPushButton::clicked, this, &frmMain::viewRecordsRequested);
    connect(cboCall, &QComboBox::editTextChanged, this, &frmMain::expandCallTaker);
}

void frmMain::SaveCurrentRecord()
{
    SetField(m_record, Field::Company, cboCompany->text());
    SetField(m_record, Field::Caller, txtCaller->text());
    SetField(m_record, Field::CallTime, txtTime->text());
    SetField(m_record, Field::CallDate, txtDate->text());
    SetField(m_record, Field::Problem, storedText(txtProblem));
    SetField(m_record, Field::Response, storedText(txtResponse));
    SetField(m_record, Field::Action, storedText(txtAction));
    SetField(m_record, Field::TakenBy, cboCall->currentText());
}

void frmMain::submitCall()
{
    SaveCurrentRecord();
    PhoneData::AppendResult placed;
    if (!PhoneData::AppendCall(m_record, placed)) {
        MessageBox::show(this,
                         QStringLiteral("Error writing data to that file, the data wasn't saved!\r\n\r\n"
                                        "Possible reason:   File is write protected"),
                         QMessageBox::Critical, MessageBox::Buttons::Ok,
                         QStringLiteral("Error writing to file"));
        return;
    }
    CurrentRecord = placed.callPosition;
    LastRecord = placed.blankPosition;
    PhoneData::ClearRecord(m_record);

    cboCompany->setFocus(Qt::OtherFocusReason);
    MessageBox::show(this, QStringLiteral("Data saved successfully"), QMessageBox::NoIcon);
}

void frmMain::clearForm()
{
    cboCompany->setText(SelectCompanyPrompt);
    txtCaller->clear();
    txtTime->clear();
    txtDate->clear();
    txtProblem->clear();
    txtResponse->clear();
    txtAction->clear();
    cboCall->setEditText(SelectNamePrompt);
}

void frmMain::expandCallTaker(const QString &text)
{
    if (text == QLatin1String("s"))
        cboCall->setEditText(QStringLiteral("Marwenna"));
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == txtTime || watched == txtDate)) {
        // Only a move from another control fills the box, not the window coming back
        // to the front or a menu or message box closing over it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const std::time_t now = m_clock();
            if (watched == txtTime)
                txtTime->setText(LocaleTime::longTime(now));
            else
                txtDate->setText(LocaleTime::shortDate(now));
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
