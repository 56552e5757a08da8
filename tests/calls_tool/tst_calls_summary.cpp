// SPDX-License-Identifier: MIT
// dialvane-calls summary: the counts and the report's figures of small logs,
// as text.
#include "tool_fixture.h"

#include <QStringList>
#include <QTest>

using namespace ToolFixture;

class TestCallsSummary : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
};

void TestCallsSummary::commands_data()
{
    addCommandColumns();

    // The counts, then the report's figures: the dates are read in their own
    // form, dd.mm.yyyy, under C.UTF-8 too.
    QTest::newRow("summary") << "well-formed" << QStringList{"summary"} << 0
                             << QByteArray("Calls: 3\n\nTaken by  Calls\nMarwenna      2\nTristan       1\n\n"
                                           "Date        Calls\n22.12.2026      2\n23.12.2026      1\n\n"
                                           "Called back within 7 days: 0 of 3 dated calls (0.0%)\n\n"
                                           "Problem words:\n  every  1 (as in call 1)\n  jams  1 (as in call 1)\n"
                                           "  morning  1 (as in call 1)\n  printer  1 (as in call 1)\n"
                                           "  quoted  1 (as in call 3)\n  text  1 (as in call 3)\n"
                                           "  twice  1 (as in call 2)\n  urgent  1 (as in call 2)\n"
                                           "Problem phrases:\n  every morning  1 (as in call 1)\n"
                                           "  printer jams  1 (as in call 1)\n"
                                           "Action words:\n  back  1 (as in call 2)\n  closed  1 (as in call 1)\n\n"
                                           "Calls by weekday and hour:\n"
                                           "         8    9   10   11   12   13   14   15   16   17   18\n"
                                           "Mon      0    0    0    0    0    0    0    0    0    0    0\n"
                                           "Tue      0    0    1    1    0    0    0    0    0    0    0\n"
                                           "Wed      0    0    0    0    1    0    0    0    0    0    0\n"
                                           "Thu      0    0    0    0    0    0    0    0    0    0    0\n"
                                           "Fri      0    0    0    0    0    0    0    0    0    0    0\n"
                                           "Sat      0    0    0    0    0    0    0    0    0    0    0\n"
                                           "Sun      0    0    0    0    0    0    0    0    0    0    0\n\n"
                                           "The log's dates are read as dd.mm.yyyy.\n")
                             << QByteArray();
    QTest::newRow("summary: blank fields") << "controls" << QStringList{"summary"} << 0
                                           << QByteArray("Calls: 1\n\nTaken by  Calls\n(blank)       1\n\n"
                                                         "Date     Calls\n(blank)      1\n\n"
                                                         "Called back within 7 days: 0 of 0 dated calls (-)\n\n"
                                                         "Problem words:\n  here  1 (as in call 1)\n"
                                                         "  tab  1 (as in call 1)\nProblem phrases:\n"
                                                         "  tab here  1 (as in call 1)\n\n"
                                                         "1 call has a date that cannot be read.\n")
                                           << QByteArray();
}

QTEST_GUILESS_MAIN(TestCallsSummary)
#include "tst_calls_summary.moc"
