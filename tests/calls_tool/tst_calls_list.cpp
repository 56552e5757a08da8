// SPDX-License-Identifier: MIT
// dialvane-calls list: one line a call, as an aligned table or tab-separated.
#include "files.h"
#include "tool_fixture.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QStringList>
#include <QTest>

using namespace ToolFixture;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::writeFileBytes;

class TestCallsList : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
    void tablePositionsCarry();
};

void TestCallsList::commands_data()
{
    addCommandColumns();

    const QByteArray tsvA = callATsv();
    const QByteArray tsvB = "2\t22.12.2026\t11:00:00\tBig, \"Best\" Co\tAnn\tTristan\n";
    const QByteArray table = "#  Date        Time      Company         Caller     Taken by\n"
                             "1  22.12.2026  10:15:00  Acme Ltd        Jo Bloggs  Marwenna\n"
                             "2  22.12.2026  11:00:00  Big, \"Best\" Co  Ann        Tristan\n"
                             "3  23.12.2026  12:30:00  Café Zoë        € Bšrk     Marwenna\n";

    QTest::newRow("list: aligned table") << "well-formed" << QStringList{"list"} << 0 << table << QByteArray();
    QTest::newRow("list: tsv") << "well-formed" << QStringList{"list", "--format", "tsv"} << 0
                               << tsvA + tsvB + "3\t23.12.2026\t12:30:00\tCafé Zoë\t€ Bšrk\tMarwenna\n"
                               << QByteArray();
    QTest::newRow("list: a partial last record is a call, padded")
        << "partial-call" << QStringList{"list", "--format=tsv"} << 0
        << tsvA + "2\t24.12.2026\t09:00:00\tPartial Co\tPat\t\n"
        << QByteArray();
    QTest::newRow("list: a partial blank last record is the blank record")
        << "partial-blank" << QStringList{"list", "--format", "tsv"} << 0 << tsvA << QByteArray();
    QTest::newRow("list: a last record that is not blank is a call")
        << "no-blank" << QStringList{"list", "--format", "tsv"} << 0 << tsvA + tsvB << QByteArray();
    QTest::newRow("list: NUL and tab show as spaces") << "controls" << QStringList{"list", "--format", "tsv"} << 0
                                                      << QByteArray("1\t\t\tNul Co\tA B\t\n") << QByteArray();
    QTest::newRow("list: empty file") << "empty" << QStringList{"list"} << 0 << QByteArray() << QByteArray();
    QTest::newRow("list: missing file") << "missing" << QStringList{"list"} << 2 << QByteArray() << MissingFileError;
    QTest::newRow("list: --file before the command")
        << "missing" << QStringList{"--file", "elsewhere.dat", "list"} << 2 << QByteArray()
        << QByteArray("dialvane-calls: elsewhere.dat: no such file\n");
    QTest::newRow("list: unknown format")
        << "well-formed" << QStringList{"list", "--format", "xml"} << 4 << QByteArray()
        << QByteArray(
               "dialvane-calls: unknown format \"xml\"; use table or tsv (see dialvane-calls list --help)\n");
}

void TestCallsList::tablePositionsCarry()
{
    // Positions of one to four digits, right-aligned; every seventh call's
    // company is not plain ASCII, so those rows are laid out the other way.
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    QByteArray expected = "   #  Date        Time      Company   Caller     Taken by\n";
    for (int i = 1; i <= 1000; ++i) {
        const bool plain = i % 7 != 0;
        bytes += TestSupport::callRecord(
            {plain ? "Acme Ltd" : "Caf\xE9 Ltd", "Jo Bloggs", "10:15:00", "22.12.2026", "", "", "", "Marwenna"});
        expected += QByteArray::number(i).rightJustified(4) + "  22.12.2026  10:15:00  "
                    + (plain ? "Acme Ltd" : "Café Ltd") + "  Jo Bloggs  Marwenna\n";
    }
    QVERIFY(writeFileBytes(FileName, bytes + Blank));
    const Run run = runTool({"list"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected);
}

QTEST_GUILESS_MAIN(TestCallsList)
#include "tst_calls_list.moc"
