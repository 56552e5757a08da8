// SPDX-License-Identifier: MIT
#include "tool_fixture.h"

#include "files.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

using TestSupport::callRecord;

namespace ToolFixture {

const QString FileName = QStringLiteral("PrevCallers.dat");
const QByteArray Blank(830, ' ');
const QByteArray MissingFileError = "dialvane-calls: PrevCallers.dat: no such file\n";

QByteArray callA()
{
    return callRecord({"Acme Ltd", "Jo Bloggs", "10:15:00", "22.12.2026", "Printer jams\r\nevery morning",
                       "Cleaned rollers", "Closed", "Marwenna"});
}
QByteArray callB()
{
    return callRecord({"Big, \"Best\" Co", "Ann", "11:00:00", "22.12.2026", "Says \"urgent\", twice", "",
                       "Call back", "Tristan"});
}
QByteArray callC()
{
    return callRecord(
        {"Caf\xE9 Zo\xEB", "\x80 B\x9Ark", "12:30:00", "23.12.2026", "\x93Quoted\x94 text", "", "", "Marwenna"});
}
QByteArray partialCall()
{
    return callRecord({"Partial Co", "Pat", "09:00:00", "24.12.2026", "Half a record"}).left(100);
}
QByteArray controlCall()
{
    return callRecord({"Nul Co", QByteArray("A\0B", 3), "", "", "Tab\there"});
}
QByteArray pastedCall()
{
    return callRecord({"Tab\tCo\r\nLtd", "Bell\x07", "", "", "\tIndented"});
}
QByteArray formulaCall()
{
    return callRecord(
        {"=HYPERLINK(\"x\")", "+44 1872", "-1", "@SUM(A1)", "\tTabbed", "\r\nLeading break", "a=b", " =padded"});
}
QByteArray callATsv()
{
    return "1\t22.12.2026\t10:15:00\tAcme Ltd\tJo Bloggs\tMarwenna\n";
}

QByteArray fixture(const QString &name)
{
    if (name == QLatin1String("well-formed"))
        return callA() + callB() + callC() + Blank;
    if (name == QLatin1String("partial-call"))
        return callA() + partialCall();
    if (name == QLatin1String("partial-blank"))
        return callA() + QByteArray(400, ' ');
    if (name == QLatin1String("no-blank"))
        return callA() + callB();
    if (name == QLatin1String("controls"))
        return controlCall() + Blank;
    if (name == QLatin1String("pasted"))
        return pastedCall() + Blank;
    if (name == QLatin1String("formulas"))
        return formulaCall() + Blank;
    if (name == QLatin1String("empty"))
        return {};
    qFatal("unknown fixture");
}

void addCommandColumns()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
}

void runCommandRow()
{
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    if (file != QLatin1String("missing")) {
        bytes = fixture(file);
        QVERIFY(TestSupport::writeFileBytes(FileName, bytes));
    }

    const TestSupport::Run run = TestSupport::runTool(args);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
    // Nothing is ever written to the data file, nor created beside it.
    if (file == QLatin1String("missing"))
        QVERIFY(!QFile::exists(FileName));
    else
        QCOMPARE(TestSupport::fileBytes(FileName), bytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             file == QLatin1String("missing") ? 0 : 1);
}

} // namespace ToolFixture
