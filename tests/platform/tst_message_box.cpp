// SPDX-License-Identifier: MIT
#include "message_box.h"
#include "message_boxes.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

using TestSupport::BoxAnswerer;

// The program's message boxes: a Yes/No question can only be answered.
class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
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
    QTest::newRow("Data saved successfully") << "Data saved successfully"
                                             << "Dialvane" << false;
    QTest::newRow("Beginning of file!") << "Beginning of file!"
                                        << "Dialvane" << false;
    QTest::newRow("End of file!, titled Error") << "End of file!"
                                                << "Error" << false;
    QTest::newRow("a long title over a short text") << "Done"
                                                    << "Error writing to file" << false;
    QTest::newRow("the Delete all question") << "Are you sure you want to delete all the records?"
                                             << "Confirm file delete" << true;
}

void TestMessageBox::boxIsWideEnoughForItsTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(bool, question);
    BoxAnswerer boxes({question ? QMessageBox::No : QMessageBox::Ok});
    MessageBox::show(nullptr, text, QMessageBox::Warning,
                     question ? MessageBox::Buttons::YesNo : MessageBox::Buttons::Ok, title);
    QVERIFY(boxes.box().ran);
    const int width = boxes.box().width;
    QCOMPARE(boxes.box().text, text);
    QCOMPARE(boxes.box().title, title);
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
    BoxAnswerer boxes({answer});
    boxes.whileShown([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::Yes));
        QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));

        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!box->close());
        QVERIFY(box->isVisible());
        checked = true;
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Sure?"), QMessageBox::Question,
                                         MessageBox::Buttons::YesNo, QStringLiteral("Confirm"));
    QVERIFY(checked);
    QCOMPARE(result, answer);
}

void TestMessageBox::okBoxClosesWithEscape()
{
    bool checked = false;
    BoxAnswerer boxes;
    boxes.whileShown([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Dialvane"));
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        checked = true;
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!box->isVisible());
    });
    const auto result = MessageBox::show(nullptr, QStringLiteral("Done"), QMessageBox::NoIcon);
    QVERIFY(checked);
    QCOMPARE(result, QMessageBox::Ok);
}

QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"
