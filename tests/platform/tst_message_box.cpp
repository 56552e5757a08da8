#include "message_box.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDialog>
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
};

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
