// SPDX-License-Identifier: MIT
// dialvane-calls export: every field of every call as CSV or JSON, and the CSV
// as Python and a spreadsheet read it.
#include "data_file.h"
#include "files.h"
#include "format/fields.h"
#include "phone_data.h"
#include "tool_fixture.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

using namespace PhoneData;
using namespace ToolFixture;
using TestSupport::fileBytes;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::writeFileBytes;

class TestCallsExport : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
    void csvReadsBackInPython();
    void csvOpensAsTextInLibreOffice();
};

void TestCallsExport::commands_data()
{
    addCommandColumns();

    const QByteArray header = "Company,Caller,CallTime,CallDate,Problem,Response,Action,TakenBy\r\n";
    const QByteArray csv = header
                           + "Acme Ltd,Jo Bloggs,10:15:00,22.12.2026,\"Printer jams\r\nevery morning\","
                             "Cleaned rollers,Closed,Marwenna\r\n"
                             "\"Big, \"\"Best\"\" Co\",Ann,11:00:00,22.12.2026,\"Says \"\"urgent\"\", twice\","
                             ",Call back,Tristan\r\n"
                             "Café Zoë,€ Bšrk,12:30:00,23.12.2026,“Quoted” text,,,Marwenna\r\n";

    QTest::newRow("export: csv") << "well-formed" << QStringList{"export"} << 0 << csv << QByteArray();
    QTest::newRow("export: csv with bom") << "well-formed" << QStringList{"export", "--format", "csv", "--bom"} << 0
                                          << "\xEF\xBB\xBF" + csv << QByteArray();
    QTest::newRow("export: json")
        << "well-formed" << QStringList{"export", "--format", "json"} << 0
        << QByteArray("[\n"
                      "{\"position\":1,\"Company\":\"Acme Ltd\",\"Caller\":\"Jo Bloggs\",\"CallTime\":\"10:15:00\","
                      "\"CallDate\":\"22.12.2026\",\"Problem\":\"Printer jams\\r\\nevery morning\","
                      "\"Response\":\"Cleaned rollers\",\"Action\":\"Closed\",\"TakenBy\":\"Marwenna\"},\n"
                      "{\"position\":2,\"Company\":\"Big, \\\"Best\\\" Co\",\"Caller\":\"Ann\",\"CallTime\":"
                      "\"11:00:00\",\"CallDate\":\"22.12.2026\",\"Problem\":\"Says \\\"urgent\\\", twice\","
                      "\"Response\":\"\",\"Action\":\"Call back\",\"TakenBy\":\"Tristan\"},\n"
                      "{\"position\":3,\"Company\":\"Café Zoë\",\"Caller\":\"€ Bšrk\",\"CallTime\":\"12:30:00\","
                      "\"CallDate\":\"23.12.2026\",\"Problem\":\"“Quoted” text\",\"Response\":\"\","
                      "\"Action\":\"\",\"TakenBy\":\"Marwenna\"}\n"
                      "]\n")
        << QByteArray();
    QTest::newRow("export: json escapes NUL and tab")
        << "controls" << QStringList{"export", "--format", "json"} << 0
        << QByteArray("[\n{\"position\":1,\"Company\":\"Nul Co\",\"Caller\":\"A\\u0000B\",\"CallTime\":\"\","
                      "\"CallDate\":\"\",\"Problem\":\"Tab\\there\",\"Response\":\"\",\"Action\":\"\","
                      "\"TakenBy\":\"\"}\n]\n")
        << QByteArray();
    QTest::newRow("export: csv keeps formulas text")
        << "formulas" << QStringList{"export"} << 0
        << header
               + "\"'=HYPERLINK(\"\"x\"\")\",\"'+44 1872\",\"'-1\",\"'@SUM(A1)\",\"'\tTabbed\",\"'\r\nLeading "
                 "break\","
                 "a=b,\"'=padded\"\r\n"
        << QByteArray();
    QTest::newRow("export: csv --raw writes them as stored")
        << "formulas" << QStringList{"export", "--raw"} << 0
        << header + "\"=HYPERLINK(\"\"x\"\")\",+44 1872,-1,@SUM(A1),\tTabbed,\"\r\nLeading break\",a=b,=padded\r\n"
        << QByteArray();
    QTest::newRow("export: json is always as stored")
        << "formulas" << QStringList{"export", "--format", "json"} << 0
        << QByteArray("[\n{\"position\":1,\"Company\":\"=HYPERLINK(\\\"x\\\")\",\"Caller\":\"+44 1872\","
                      "\"CallTime\":\"-1\",\"CallDate\":\"@SUM(A1)\",\"Problem\":\"\\tTabbed\","
                      "\"Response\":\"\\r\\nLeading break\",\"Action\":\"a=b\",\"TakenBy\":\"=padded\"}\n]\n")
        << QByteArray();
    QTest::newRow("export: csv of a damaged file")
        << "partial-call" << QStringList{"export"} << 0
        << header
               + "Acme Ltd,Jo Bloggs,10:15:00,22.12.2026,\"Printer jams\r\nevery morning\","
                 "Cleaned rollers,Closed,Marwenna\r\nPartial Co,Pat,09:00:00,24.12.2026,Half a record,,,\r\n"
        << QByteArray();
    QTest::newRow("export: csv of an empty file") << "empty" << QStringList{"export"} << 0 << header << QByteArray();
    QTest::newRow("export: json of an empty file")
        << "empty" << QStringList{"export", "--format", "json"} << 0 << QByteArray("[]\n") << QByteArray();
    QTest::newRow("export: missing file")
        << "missing" << QStringList{"export"} << 2 << QByteArray() << MissingFileError;
    QTest::newRow("export: bom with json")
        << "well-formed" << QStringList{"export", "--format", "json", "--bom"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: --bom is for CSV only (see dialvane-calls export --help)\n");
}

void TestCallsExport::csvReadsBackInPython()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed: the CSV cannot be read back with Python's csv module");
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    // Every awkward case at once, as stored (--raw): quotes, commas, line breaks, the code page,
    // a field that is nothing but a quote, a full-width Problem ending in CR LF,
    // and a damaged tail.
    const QByteArray fullProblem = QByteArray(240, 'x') + "\",\r\n\r\n,\"\r\n";
    const QByteArray bytes =
        callA() + callB() + callC()
        + TestSupport::callRecord({"\"", ",", "\r\n", "", fullProblem, "\xA0non-breaking\xA0", "a\"\"b", "z"})
        + partialCall();
    QVERIFY(writeFileBytes(FileName, bytes));
    const Run run = runTool({"export", "--bom", "--raw", "-o", "calls.csv"});
    QCOMPARE(run.exitCode, 0);

    QProcess reader;
    reader.start(python, {"-c",
                          "import csv, json, sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                          "    print(json.dumps(list(csv.reader(f))))\n",
                          "calls.csv"});
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(reader.readAllStandardError(), QByteArray());
    QCOMPARE(reader.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();

    // What the program itself would show for each call, from the store.
    QJsonArray expected;
    QJsonArray names;
    for (Field field : AllFields)
        names.append(CallsTool::fieldName(field));
    expected.append(names);
    for (qsizetype at = 0; at < bytes.size(); at += 830) {
        const CallRecord record = decodeRecord(bytes.mid(at, 830));
        QJsonArray row;
        for (Field field : AllFields)
            row.append(FieldText(record, field));
        expected.append(row);
    }
    QCOMPARE(rows.size(), 6);
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.at(i).toArray(), expected.at(i).toArray());
}

namespace {

struct Cell
{
    QString text;
    QString valueType;
    bool formula = false;
};

// The cells of a flat OpenDocument spreadsheet, row by row.
QList<QList<Cell>> spreadsheetCells(const QByteArray &fods)
{
    QList<QList<Cell>> rows;
    QXmlStreamReader xml(fods);
    Cell *cell = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("table-row")) {
            rows.append(QList<Cell>());
        } else if (xml.isStartElement() && xml.name() == QLatin1String("table-cell") && !rows.isEmpty()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            rows.last().append({{},
                                attributes.value(QLatin1String("office:value-type")).toString(),
                                attributes.hasAttribute(QLatin1String("table:formula"))});
            cell = &rows.last().last();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("table-cell")) {
            cell = nullptr;
        } else if (xml.isCharacters() && cell && !xml.isWhitespace()) {
            cell->text += xml.text();
        }
    }
    return rows;
}

} // namespace

// The export as LibreOffice Calc reads it: the cells that would be formulas
// come in as text, with the apostrophe; --raw brings the formula back.
void TestCallsExport::csvOpensAsTextInLibreOffice()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: the CSV cannot be opened in a spreadsheet "
              "(scripts/deps installs libreoffice-calc-nogui)");
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, formulaCall() + callA() + Blank));
    QVERIFY(runTool({"export", "-o", "safe.csv"}).exitCode == 0);
    QVERIFY(runTool({"export", "--raw", "-o", "raw.csv"}).exitCode == 0);

    QProcess office;
    // A profile of its own: no other LibreOffice of the machine is disturbed.
    office.start(soffice, {"--headless", "--norestore",
                           "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                           "--infilter=CSV:44,34,76,1", "--convert-to", "fods", "--outdir", dir.path(), "safe.csv",
                           "raw.csv"});
    QVERIFY(office.waitForFinished(120000));
    QCOMPARE(office.exitCode(), 0);

    const QList<QList<Cell>> safe = spreadsheetCells(fileBytes("safe.fods"));
    QVERIFY(safe.size() >= 3);
    QCOMPARE(safe[1].size(), 8);
    for (qsizetype i = 0; i < 8; ++i) {
        const Cell &cell = safe[1][i];
        QVERIFY2(!cell.formula, qPrintable(cell.text));
        QCOMPARE(cell.valueType, QStringLiteral("string"));
        // "a=b" is no formula and stays as it is.
        QVERIFY2(cell.text.startsWith(i == 6 ? QStringLiteral("a=b") : QStringLiteral("'")), qPrintable(cell.text));
    }
    QCOMPARE(safe[2][0].text, QStringLiteral("Acme Ltd"));

    const QList<QList<Cell>> raw = spreadsheetCells(fileBytes("raw.fods"));
    QVERIFY(raw.size() >= 2 && !raw[1].isEmpty());
    QVERIFY(raw[1][0].formula);
}

QTEST_GUILESS_MAIN(TestCallsExport)
#include "tst_calls_export.moc"
