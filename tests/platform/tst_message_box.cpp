#include "message_box.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QApplication>
#include <QTest>
#include <QTimer>

// The program's message boxes: a Yes/No question can only be answered.
class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A failed check inside a box must not leave the test waiting on it.
        QTimer::singleShot(3000, this, [] {
            if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                box->done(0);
        });
    }
    void questionIgnoresEscapeAndCloseUntilAnswered_data();
    void questionIgnoresEscapeAndCloseUntilAnswered();
    void okBoxClosesWithEscape();
    void boxIsWideEnoughForItsTitle_data();
    void boxIsWideEnoughForItsTitle();
};

void TestMessageBox::boxIsWideEnoughForItsTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("question");
    QTest::newRow("Data saved successfully") << "Data saved successfully" << "Dialvane" << false;
    QTest::newRow("Beginning of file!") << "Beginning of file!" << "Dialvane" << false;
    QTest::newRow("End of file!, titled Error") << "End of file!" << "Error" << false;
    QTest::newRow("a long title over a short text") << "Done" << "Error writing to file" << false;
    QTest::newRow("the Delete all question")
        << "Are you sure you want to delete all the records?" << "Confirm file delete" << true;
}

void TestMessageBox::boxIsWideEnoughForItsTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(bool, question);
    int width = 0;
    QString shownText, shownTitle;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        width = box->width();
        shownText = box->text();
        shownTitle = box->windowTitle();
        box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
    });
    MessageBox::show(nullptr, text, QMessageBox::Warning,
                     question ? MessageBox::Buttons::YesNo : MessageBox::Buttons::Ok, title);
    QCOMPARE(shownText, text);
    QCOMPARE(shownTitle, title);
    // The bold title bar font, as the window manager draws it, and its buttons.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // An icon and three buttons, each as wide as the bar is high, and a margin.
    const int barHeight = metrics.height() + 6;
    const int needed = metrics.horizontalAdvance(title) + 4 * barHeight + 16;
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    QVERIFY(width >= MessageBox::minimumWidthForTitle(title));
}

void TestMessageBox::questionIgnoresEscapeAndCloseUntilAnswered_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("answered Yes") << QMessageBox::Yes;
    QTest::newRow("answered No") << QMessageBox::No;
}

void TestMessageBox::questionIgnoresEscapeAndCloseUntilAnswered()
{
    QFETCH(QMessageBox::StandardButton, answer);
    bool checked = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::Yes));
        QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));

        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!box->close());
        QVERIFY(box->isVisible());
        checked = true;
        box->button(answer)->click();
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Sure?"), QMessageBox::Question,
                                         MessageBox::Buttons::YesNo, QStringLiteral("Confirm"));
    QVERIFY(checked);
    QCOMPARE(result, answer);
}

void TestMessageBox::okBoxClosesWithEscape()
{
    bool checked = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Dialvane"));
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        checked = true;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Done"), QMessageBox::NoIcon);
    QVERIFY(checked);
    QCOMPARE(result, QMessageBox::Ok);
}

QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"
