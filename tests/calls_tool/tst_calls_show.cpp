// SPDX-License-Identifier: MIT
// dialvane-calls show: every field of one call.
#include "tool_fixture.h"

#include <QStringList>
#include <QTest>

using namespace ToolFixture;

class TestCallsShow : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
};

void TestCallsShow::commands_data()
{
    addCommandColumns();

    QTest::newRow("show: multi-line fields as lines")
        << "well-formed" << QStringList{"show", "1"} << 0
        << QByteArray("Call 1 of 3\nCompany:  Acme Ltd\nCaller:   Jo Bloggs\nCallTime: 10:15:00\n"
                      "CallDate: 22.12.2026\nProblem:  Printer jams\n          every morning\n"
                      "Response: Cleaned rollers\nAction:   Closed\nTakenBy:  Marwenna\n")
        << QByteArray();
    QTest::newRow("show: the code page decoded")
        << "well-formed" << QStringList{"show", "3"} << 0
        << QByteArray("Call 3 of 3\nCompany:  Café Zoë\nCaller:   € Bšrk\nCallTime: 12:30:00\n"
                      "CallDate: 23.12.2026\nProblem:  “Quoted” text\nResponse:\nAction:\nTakenBy:  Marwenna\n")
        << QByteArray();
    QTest::newRow("show: no such call")
        << "well-formed" << QStringList{"show", "4"} << 1 << QByteArray()
        << QByteArray("dialvane-calls: PrevCallers.dat: no call 4; the file holds 3 calls\n");
    QTest::newRow("show: the blank record is no call")
        << "partial-blank" << QStringList{"show", "2"} << 1 << QByteArray()
        << QByteArray("dialvane-calls: PrevCallers.dat: no call 2; the file holds 1 call\n");
    QTest::newRow("show: not a number")
        << "well-formed" << QStringList{"show", "0"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: \"0\" is not the number of a call (1, 2, ...) (see dialvane-calls show "
                      "--help)\n");
}

QTEST_GUILESS_MAIN(TestCallsShow)
#include "tst_calls_show.moc"
