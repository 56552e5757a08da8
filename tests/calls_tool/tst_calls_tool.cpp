// SPDX-License-Identifier: MIT
#include "as_nobody.h"
#include "code_page.h"
#include "data_file.h"
#include "file_size_limit.h"
#include "files.h"
#include "format/bytes.h"
#include "format/fields.h"
#include "format/match.h"
#include "format/table.h"
#include "phone_data.h"
#include "read/log_reader.h"
#include "read/scan.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <random>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace PhoneData;
using TestSupport::fileBytes;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::toolPath;
using TestSupport::writeFileBytes;

namespace {

// Runs the built command-line tool against small hand-made log files and compares its output,
// error text and exit status byte for byte; further tests call its scanning and reading code
// directly. The fixture builders below produce raw records, a test writes them to a fresh working
// directory under this name, and runTool starts the tool there. Expected values come from literals
// written out here, from the PhoneData decoding, or from a simpler routine doing the same job.
// Names are relative, so a test has to create its WorkingDirectory before it writes a file or
// starts the tool.
const QString FileName = QStringLiteral("PrevCallers.dat");

// The field widths written out here, so a layout fault in the tool shows up.

// One record from raw code-page bytes, field by field, padded with spaces.

const QByteArray Blank(830, ' ');

// The ordinary call, with one complication: a line break inside Problem. It shows whether the tool
// quotes the field in CSV, escapes it in JSON and continues it on an indented line in show.
QByteArray callA()
{
    return TestSupport::callRecord({"Acme Ltd", "Jo Bloggs", "10:15:00", "22.12.2026",
                                    "Printer jams\r\nevery morning", "Cleaned rollers", "Closed", "Marwenna"});
}
// Holds what CSV has to escape: a comma and quotes in Company and Problem, beside an empty
// Response. In the export the Company becomes "Big, ""Best"" Co" within outer quotes, while the
// empty Response stays unquoted between two commas.
QByteArray callB()
{
    return TestSupport::callRecord({"Big, \"Best\" Co", "Ann", "11:00:00", "22.12.2026", "Says \"urgent\", twice",
                                    "", "Call back", "Tristan"});
}
// Windows-1252: e acute, e diaeresis, the euro sign, s caron, curly quotes.
QByteArray callC()
{
    return TestSupport::callRecord(
        {"Caf\xE9 Zo\xEB", "\x80 B\x9Ark", "12:30:00", "23.12.2026", "\x93Quoted\x94 text", "", "", "Marwenna"});
}
// The first 100 bytes of an 830-byte record, as a write cut short would leave them. The cut falls
// after the date and before TakenBy, so the tool has to supply the 730 missing bytes as spaces and
// show TakenBy as empty.
QByteArray partialCall()
{
    return TestSupport::callRecord({"Partial Co", "Pat", "09:00:00", "24.12.2026", "Half a record"}).left(100);
}
QByteArray controlCall()
{
    // The length 3 has to be given: built from the literal alone, the array would end at the NUL
    // and hold just "A".
    return TestSupport::callRecord({"Nul Co", QByteArray("A\0B", 3), "", "", "Tab\there"});
}
// Text a user can paste (a tab, a line break in Company) and a control
// character nobody types, but no NUL.
QByteArray pastedCall()
{
    return TestSupport::callRecord({"Tab\tCo\r\nLtd", "Bell\x07", "", "", "\tIndented"});
}
// Cells a spreadsheet would read as formulas.
QByteArray formulaCall()
{
    return TestSupport::callRecord(
        {"=HYPERLINK(\"x\")", "+44 1872", "-1", "@SUM(A1)", "\tTabbed", "\r\nLeading break", "a=b", " =padded"});
}

// The fixtures by name; "missing" is no file at all.
QByteArray fixture(const QString &name)
{
    // Three calls and the blank record that closes a healthy log: 4 x 830 = 3320 bytes, the length
    // the check row expects.
    if (name == QLatin1String("well-formed"))
        return callA() + callB() + callC() + Blank;
    // 830 + 100 = 930 bytes: a whole call followed by a fragment that still counts as a call, with
    // no blank record at the end.
    if (name == QLatin1String("partial-call"))
        return callA() + partialCall();
    // 830 + 400 = 1230 bytes. The fragment holds nothing but spaces, so once padded it equals a
    // blank record and must not be counted as a second call.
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
    // qFatal ends the process, so a misspelt name in a row stops the run at once rather than
    // testing some other file. "missing" would end here too, which is why commands() tests for it
    // before asking for bytes.
    qFatal("unknown fixture");
}

// `records` whole records, numbered calls but for a blank last one when
// lastBlank, then the first `partial` bytes of one more call.
QByteArray shapedLog(int records, int partial, bool lastBlank)
{
    // Calls are numbered in the Caller field from 1, which makes records distinguishable: a read
    // that swaps, repeats or drops one gives different bytes. The blank record counts among
    // `records`, so records = 2 with lastBlank gives one call and one blank.
    QByteArray bytes;
    for (int i = 1; i <= records; ++i)
        bytes += lastBlank && i == records ? Blank : TestSupport::callRecord({"Co", QByteArray::number(i)});
    // The fragment begins with the P of "Partial", so even a single byte of it is not blank and
    // makes one more call.
    if (partial > 0)
        bytes += TestSupport::callRecord({"Partial"}).left(partial);
    return bytes;
}

} // namespace

class TestCallsTool : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void help_data();
    void help();
    void outputFileIsWholeOrAbsent();
    void outputFileErrors();
    void hostileOutputs_data();
    void hostileOutputs();
    void descriptorNamesAreTheirDescriptor_data();
    void descriptorNamesAreTheirDescriptor();
    void hostileInputs_data();
    void hostileInputs();
    void slowReaderHoldsNoLock();
    void unreadableDataFile();
    void csvReadsBackInPython();
    void csvOpensAsTextInLibreOffice();
    void searchFoldsCaseAsQString();
    void scansFindWhatTheByteLoopFinds();
    void searchOfARunIsSearchOfEachField_data();
    void searchOfARunIsSearchOfEachField();
    void runsHandOnEveryCallOnce_data();
    void runsHandOnEveryCallOnce();
    void parallelReadSeesWhatTheSequentialSees_data() { runsHandOnEveryCallOnce_data(); }
    void parallelReadSeesWhatTheSequentialSees();
    void tablePositionsCarry();
    void decodesAsTheStore();
    void printsOnlyItsOwnOutputUnderAnyLocale_data();
    void printsOnlyItsOwnOutputUnderAnyLocale();
};

void TestCallsTool::commands_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray header = "Company,Caller,CallTime,CallDate,Problem,Response,Action,TakenBy\r\n";
    const QByteArray csv = header
                           + "Acme Ltd,Jo Bloggs,10:15:00,22.12.2026,\"Printer jams\r\nevery morning\","
                             "Cleaned rollers,Closed,Marwenna\r\n"
                             "\"Big, \"\"Best\"\" Co\",Ann,11:00:00,22.12.2026,\"Says \"\"urgent\"\", twice\","
                             ",Call back,Tristan\r\n"
                             "Café Zoë,€ Bšrk,12:30:00,23.12.2026,“Quoted” text,,,Marwenna\r\n";
    const QByteArray tsvA = "1\t22.12.2026\t10:15:00\tAcme Ltd\tJo Bloggs\tMarwenna\n";
    const QByteArray tsvB = "2\t22.12.2026\t11:00:00\tBig, \"Best\" Co\tAnn\tTristan\n";
    const QByteArray table = "#  Date        Time      Company         Caller     Taken by\n"
                             "1  22.12.2026  10:15:00  Acme Ltd        Jo Bloggs  Marwenna\n"
                             "2  22.12.2026  11:00:00  Big, \"Best\" Co  Ann        Tristan\n"
                             "3  23.12.2026  12:30:00  Café Zoë        € Bšrk     Marwenna\n";
    const QByteArray missing = "dialvane-calls: PrevCallers.dat: no such file\n";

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
    QTest::newRow("list: missing file") << "missing" << QStringList{"list"} << 2 << QByteArray() << missing;
    QTest::newRow("list: --file before the command")
        << "missing" << QStringList{"--file", "elsewhere.dat", "list"} << 2 << QByteArray()
        << QByteArray("dialvane-calls: elsewhere.dat: no such file\n");
    QTest::newRow("list: unknown format")
        << "well-formed" << QStringList{"list", "--format", "xml"} << 4 << QByteArray()
        << QByteArray(
               "dialvane-calls: unknown format \"xml\"; use table or tsv (see dialvane-calls list --help)\n");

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
    QTest::newRow("export: missing file") << "missing" << QStringList{"export"} << 2 << QByteArray() << missing;
    QTest::newRow("export: bom with json")
        << "well-formed" << QStringList{"export", "--format", "json", "--bom"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: --bom is for CSV only (see dialvane-calls export --help)\n");

    QTest::newRow("search: any field, any case, in the code page")
        << "well-formed" << QStringList{"search", "CAFÉ", "--format", "tsv"} << 0
        << QByteArray("3\t23.12.2026\t12:30:00\tCafé Zoë\t€ Bšrk\tMarwenna\n") << QByteArray();
    QTest::newRow("search: inside a multi-line field")
        << "well-formed" << QStringList{"search", "jams\r\nEVERY", "--format", "tsv"} << 0 << tsvA << QByteArray();
    QTest::newRow("search: one field only")
        << "well-formed" << QStringList{"search", "marwenna", "--field", "caller"} << 1 << QByteArray()
        << QByteArray();
    QTest::newRow("search: the table as list prints it")
        << "well-formed" << QStringList{"search", "22.12.", "--field", "CallDate"} << 0
        << QByteArray("#  Date        Time      Company         Caller     Taken by\n"
                      "1  22.12.2026  10:15:00  Acme Ltd        Jo Bloggs  Marwenna\n"
                      "2  22.12.2026  11:00:00  Big, \"Best\" Co  Ann        Tristan\n")
        << QByteArray();
    QTest::newRow("search: nothing matches")
        << "well-formed" << QStringList{"search", "zebra"} << 1 << QByteArray() << QByteArray();
    QTest::newRow("search: unknown field")
        << "well-formed" << QStringList{"search", "x", "--field", "Notes"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: unknown field \"Notes\"; the fields are Company, Caller, CallTime, "
                      "CallDate, Problem, Response, Action and TakenBy (see dialvane-calls search --help)\n");
    QTest::newRow("search: no text") << "well-formed" << QStringList{"search"} << 4 << QByteArray()
                                     << QByteArray("dialvane-calls: search needs the text to look for "
                                                   "(see dialvane-calls search --help)\n");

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

    auto report = [](const char *length, const char *records, const char *calls, const char *blank,
                     const char *partial, const char *nul, const char *verdict, const char *controls = "none") {
        return QByteArray("file: PrevCallers.dat\nlength: ") + length + " bytes\nrecords: " + records
               + "\ncalls: " + calls + "\nlast record blank: " + blank + "\npartial last record: " + partial
               + "\ncalls holding NUL bytes: " + nul + "\nnote: calls holding other control characters: " + controls
               + "\nverdict: " + verdict + "\n";
    };
    QTest::newRow("check: well-formed")
        << "well-formed" << QStringList{"check"} << 0
        << report("3320", "4", "3", "yes", "no", "none", "well-formed") << QByteArray();
    QTest::newRow("check: empty") << "empty" << QStringList{"check"} << 0
                                  << report("0", "0", "0", "no records", "no", "none", "well-formed")
                                  << QByteArray();
    QTest::newRow("check: partial last record")
        << "partial-call" << QStringList{"check"} << 1
        << report("930", "2", "2", "no", "100 of 830 bytes, read as padded with spaces", "none", "damaged")
        << QByteArray();
    QTest::newRow("check: partial blank last record")
        << "partial-blank" << QStringList{"check"} << 1
        << report("1230", "2", "1", "yes", "400 of 830 bytes, read as padded with spaces", "none", "damaged")
        << QByteArray();
    QTest::newRow("check: no blank record")
        << "no-blank" << QStringList{"check"} << 1 << report("1660", "2", "2", "no", "no", "none", "damaged")
        << QByteArray();
    QTest::newRow("check: a NUL byte is damage")
        << "controls" << QStringList{"check"} << 1 << report("1660", "2", "1", "yes", "no", "1 (1)", "damaged")
        << QByteArray();
    QTest::newRow("check: pasted tabs and line breaks are calls, a control character a note")
        << "pasted" << QStringList{"check"} << 0
        << report("1660", "2", "1", "yes", "no", "none", "well-formed", "1 (1)") << QByteArray();
    QTest::newRow("check: missing") << "missing" << QStringList{"check"} << 2 << QByteArray() << missing;

    QTest::newRow("version") << "missing" << QStringList{"--version"} << 0
                             << QByteArray("dialvane-calls " DIALVANE_VERSION "\n") << QByteArray();
    QTest::newRow("version of a command") << "missing" << QStringList{"check", "--version"} << 0
                                          << QByteArray("dialvane-calls " DIALVANE_VERSION "\n") << QByteArray();
    QTest::newRow("no command") << "well-formed" << QStringList{} << 4 << QByteArray()
                                << QByteArray("dialvane-calls: no command given (see dialvane-calls --help)\n");
    QTest::newRow("unknown command")
        << "well-formed" << QStringList{"lsit"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: unknown command \"lsit\" (see dialvane-calls --help)\n");
    QTest::newRow("unknown option")
        << "well-formed" << QStringList{"summary", "--all"} << 4 << QByteArray()
        << QByteArray("dialvane-calls: unknown option 'all' (see dialvane-calls summary --help)\n");
}

// Sets up one row's file, runs the tool once, compares the three results and then confirms that
// the directory is unchanged.
void TestCallsTool::commands()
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
        QVERIFY(writeFileBytes(FileName, bytes));
    }

    const Run run = runTool(args);
    // The error text is compared first, because a failed QCOMPARE leaves the function: when the
    // tool fails unexpectedly, the report then shows its message and not just a wrong status.
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
    // Nothing is ever written to the data file, nor created beside it.
    if (file == QLatin1String("missing"))
        QVERIFY(!QFile::exists(FileName));
    else
        QCOMPARE(fileBytes(FileName), bytes);
    // Hidden entries are counted as well, so a lock or temporary file whose name starts with a dot
    // would raise the count above the one data file, or above zero when there is none.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             file == QLatin1String("missing") ? 0 : 1);
}

void TestCallsTool::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("usage");
    QTest::newRow("general") << QStringList{"--help"} << QByteArray("Usage: dialvane-calls COMMAND");
    // Both spellings, --help and -h, are tried for each command. "report" is covered here although
    // commands_data has no rows for it, so a new command belongs in this list too.
    for (const char *command : {"list", "show", "search", "export", "summary", "check", "report"}) {
        QTest::addRow("%s", command) << QStringList{command, "--help"}
                                     << QByteArray("Usage: dialvane-calls ") + command;
        QTest::addRow("%s -h", command)
            << QStringList{command, "-h"} << QByteArray("Usage: dialvane-calls ") + command;
    }
}

void TestCallsTool::help()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, usage);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    // Help needs no data file, and says what every exit status means.
    const Run run = runTool(args);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QVERIFY2(run.out.startsWith(usage), run.out.constData());
    // The exit statuses are an interface for scripts, so the help of each command has to list
    // them, not only the general one.
    for (const char *status : {"  0  success", "  1  search matched nothing", "  2  the data file cannot be read",
                               "  3  the output cannot be written", "  4  usage"})
        QVERIFY2(run.out.contains(status), status);
    QVERIFY(run.out.contains("--file PATH"));
    QVERIFY(!QFile::exists(FileName));
}

void TestCallsTool::outputFileIsWholeOrAbsent()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    // 20 rounds of three calls give 60 calls, enough for the CSV to pass the 4096-byte limit used
    // further down.
    for (int i = 0; i < 20; ++i)
        bytes += callA() + callB() + callC();
    bytes += Blank;
    QVERIFY(writeFileBytes(FileName, bytes));

    // -o writes exactly what standard output gets, and leaves no temporary file.
    const Run toStdout = runTool({"export", "--format", "json"});
    QCOMPARE(toStdout.exitCode, 0);
    const Run toFile = runTool({"export", "--format", "json", "-o", "calls.json"});
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QByteArray());
    QCOMPARE(fileBytes("calls.json"), toStdout.out);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"PrevCallers.dat", "calls.json"}));

    // A write cut short (a 4 KiB file-size limit: the CSV is larger) leaves the
    // old output file as it was and no temporary file beside it.
    const QByteArray old = "the previous export\n";
    QVERIFY(writeFileBytes("calls.csv", old));
    // The function given to runTool sets the limit for that run of the tool. The write fails
    // partway, after some bytes could have been written, which is the case where writing straight
    // into calls.csv would have destroyed the old export.
    const Run cut = runTool({"export", "--output", "calls.csv"}, [] { TestSupport::cutFileSizeAt(4096); });
    QCOMPARE(cut.exitCode, 3);
    QCOMPARE(cut.err, QByteArray("dialvane-calls: calls.csv: cannot write: file too large\n"));
    QCOMPARE(fileBytes("calls.csv"), old);
    // Three names and no more: the failed run must neither leave a partial file under another name
    // nor remove calls.json.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"PrevCallers.dat", "calls.csv", "calls.json"}));

    // Standard output that cannot take the export is an error, not silence.
    QProcess full;
    // /dev/full accepts being opened and fails each write for lack of space. The tool may hold its
    // output in a buffer until the end, so the error can surface as late as the final flush, and
    // it still has to reach the exit status.
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(toolPath(), {"export"});
    QVERIFY(full.waitForFinished(30000));
    QCOMPARE(full.exitCode(), 3);
    QCOMPARE(full.readAllStandardError(), QByteArray("dialvane-calls: standard output: no space left on device\n"));
}

void TestCallsTool::outputFileErrors()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = callA() + Blank;
    QVERIFY(writeFileBytes(FileName, bytes));

    // The "./" makes the name differ from the tool's default as text although it is the same file.
    // A comparison of the two strings would miss it and let the export overwrite the log.
    const Run self = runTool({"export", "-o", "./PrevCallers.dat"});
    QCOMPARE(self.exitCode, 3);
    QCOMPARE(
        self.err,
        QByteArray("dialvane-calls: ./PrevCallers.dat: is the data file itself; choose another output file\n"));
    QCOMPARE(fileBytes(FileName), bytes);

    // The error names the path as the user typed it, followed by the system's reason in lower
    // case.
    const Run noFolder = runTool({"export", "-o", "no/such/folder.csv"});
    QCOMPARE(noFolder.exitCode, 3);
    QCOMPARE(noFolder.err,
             QByteArray("dialvane-calls: no/such/folder.csv: cannot write: no such file or directory\n"));

    // A folder the user may not write to, as "nobody": root would write anyway.
    QVERIFY(QDir().mkdir("locked"));
    // Mode 0555 lets others enter and list the folder but not create files in it. The working
    // directory and the log are opened up on the next lines, so that this folder is the one
    // obstacle nobody meets and the message is about it.
    QVERIFY(::chmod("locked", 0555) == 0);
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(::chmod(FileName.toLocal8Bit().constData(), 0644) == 0);
    const Run locked = runTool({"export", "-o", "locked/calls.csv"}, TestSupport::becomeNobodyOrExit);
    QCOMPARE(locked.err, QByteArray("dialvane-calls: locked/calls.csv: cannot write: permission denied\n"));
    QCOMPARE(locked.exitCode, 3);
    QVERIFY(QDir("locked").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // Gives the owner write permission again once the run is over, so the folder is an ordinary
    // one when the working directory is cleared.
    QVERIFY(::chmod("locked", 0755) == 0);
}

// What the name given to -o stands for. Each value is used three times: for a row in
// hostileOutputs_data, for the switch in hostileOutputs that creates the node, and, where there is
// content to compare, for the switch after the run.
enum class Target {
    FifoWithReader,
    FifoWithoutReader,
    NullDevice,
    FullDevice,
    StandardOutput,
    LinkToFile,
    DanglingLink,
    Folder,
    PrivateFile,
    OthersFile,
};
// Lets QVariant carry the enum, which the test table needs to store it in a column and QFETCH to
// read it back.
Q_DECLARE_METATYPE(Target)

void TestCallsTool::hostileOutputs_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    // The asNobody column chooses the user. Most rows drop to nobody, since root passes permission
    // checks; the rows that set it to false depend on what root may do or owns.
    QTest::newRow("a FIFO that is read gets the export") << Target::FifoWithReader << true << 0 << QByteArray();
    QTest::newRow("a FIFO nobody reads fails at once")
        << Target::FifoWithoutReader << true << 3
        << QByteArray("dialvane-calls: out: is a FIFO that nothing reads; not written\n");
    QTest::newRow("a character device is written to") << Target::NullDevice << true << 0 << QByteArray();
    QTest::newRow("a full device fails, as root too")
        << Target::FullDevice << false << 3
        << QByteArray("dialvane-calls: out: cannot write: no space left on device\n");
    // As root: the pipe the test made is root's, and reopening it by /proc checks that.
    QTest::newRow("a link to /proc/self/fd/1, as /dev/stdout, is standard output")
        << Target::StandardOutput << false << 0 << QByteArray();
    QTest::newRow("a link to a file is refused")
        << Target::LinkToFile << true << 3
        << QByteArray("dialvane-calls: out: is a symbolic link; give the file it points to; not written\n");
    QTest::newRow("a link to nothing is refused")
        << Target::DanglingLink << true << 3
        << QByteArray("dialvane-calls: out: is a symbolic link; give the file it points to; not written\n");
    QTest::newRow("a folder is refused")
        << Target::Folder << true << 3 << QByteArray("dialvane-calls: out: is a directory; not written\n");
    // An existing regular file gets new content but keeps its mode. A tool that writes a temporary
    // file and renames it over the old one would have to copy the mode, or private calls could
    // become readable to others.
    QTest::newRow("a 0600 file stays 0600") << Target::PrivateFile << true << 0 << QByteArray();
    QTest::newRow("root keeps another user's file theirs") << Target::OthersFile << false << 0 << QByteArray();
}

namespace {

// Device nodes in the working directory. Debian 13 mounts /tmp nodev, where
// a node cannot be opened; there a tmpfs that allows them is mounted over the
// directory and entered, and taken away again at the end.
class DeviceNodesHere
{
public:
    DeviceNodesHere() = default;
    // Not copyable, because the destructor removes the mount: a second object with the same path
    // would detach it early or detach it twice.
    DeviceNodesHere(const DeviceNodesHere &) = delete;
    DeviceNodesHere &operator=(const DeviceNodesHere &) = delete;
    ~DeviceNodesHere()
    {
        // An empty path means start() mounted nothing, so there is nothing to undo and the working
        // directory is left as it is.
        if (m_mounted.isEmpty())
            return;
        // The process has to step out before the mount goes, or its working directory would stay
        // inside the detached file system. The result is stored in an unused variable because the
        // C library may mark chdir as one whose result must be used. MNT_DETACH removes the mount
        // from the tree even if something still holds it open.
        [[maybe_unused]] const int left = ::chdir("/");
        ::umount2(m_mounted.constData(), MNT_DETACH);
    }
    bool start()
    {
        struct statvfs fs = {};
        if (::statvfs(".", &fs) != 0)
            return false;
        // Without the nodev flag a node made here can be opened, so no mount is needed. Start()
        // then succeeds for an ordinary user as well, and the test checks for root separately
        // before it calls mknod.
        if ((fs.f_flag & ST_NODEV) == 0)
            return true;
        const QByteArray here = QFile::encodeName(QDir::currentPath());
        if (::mount("tmpfs", here.constData(), "tmpfs", MS_NOSUID, "size=1m,mode=0777") != 0)
            return false;
        // Recorded before chdir is tried: if entering fails, start() returns false, but the
        // destructor still knows of the mount and removes it.
        m_mounted = here;
        // The process still stands in the directory underneath, which the mount now covers.
        // Entering the same path again moves it onto the tmpfs, and relative names reach the new
        // file system from then on.
        return ::chdir(here.constData()) == 0;
    }

private:
    QByteArray m_mounted;
};

} // namespace

void TestCallsTool::descriptorNamesAreTheirDescriptor_data()
{
    // Standard output is a regular file, as after "> redirected.csv"; for
    // /dev/fd/3, descriptor 3 is open as the last column says.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("three"); // "", "file" or "read-only"
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("/dev/stdout") << "/dev/stdout"
                                 << ""
                                 << "redirected.csv" << 0 << QByteArray();
    QTest::newRow("/dev/fd/1") << "/dev/fd/1"
                               << ""
                               << "redirected.csv" << 0 << QByteArray();
    QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1"
                                     << ""
                                     << "redirected.csv" << 0 << QByteArray();
    QTest::newRow("/dev/fd/3 open to a file") << "/dev/fd/3"
                                              << "file"
                                              << "three.csv" << 0 << QByteArray();
    QTest::newRow("/dev/fd/3 open for reading only")
        << "/dev/fd/3"
        << "read-only"
        << "" << 3 << QByteArray("dialvane-calls: /dev/fd/3: is not open for writing; not written\n");
    QTest::newRow("/dev/fd/3 not open")
        << "/dev/fd/3"
        << ""
        << "" << 3 << QByteArray("dialvane-calls: /dev/fd/3: cannot write: bad file descriptor\n");
}

void TestCallsTool::descriptorNamesAreTheirDescriptor()
{
    QFETCH(QString, name);
    QFETCH(QString, three);
    QFETCH(QString, written);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, callA() + callB() + Blank));
    const QByteArray expected = runTool({"export"}).out;
    QVERIFY(expected.startsWith("Company,"));
    // Something there before: the descriptor is written from where it
    // stands, never replaced.
    QVERIFY(writeFileBytes("redirected.csv", "old\n"));

    const Run run = runTool({"export", "-o", name}, [three] {
        const int out = ::open("redirected.csv", O_WRONLY | O_APPEND);
        if (out < 0 || ::dup2(out, 1) != 1)
            ::_exit(120);
        if (three.isEmpty()) {
            ::close(3);
            return;
        }
        const int fd = three == QLatin1String("file") ? ::open("three.csv", O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                      : ::open("redirected.csv", O_RDONLY);
        if (fd < 0 || ::dup2(fd, 3) != 3)
            ::_exit(121);
    });
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(fileBytes("redirected.csv"), written == QLatin1String("redirected.csv") ? "old\n" + expected : "old\n");
    if (written == QLatin1String("three.csv"))
        QCOMPARE(fileBytes("three.csv"), expected);
    // Nothing was made beside the names: no temporary file is left.
    QStringList left = QDir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral("three.csv"));
    QCOMPARE(left, (QStringList{FileName, QStringLiteral("redirected.csv")}));
}

// What -o does to each kind of name: it writes or fails within seconds, and
// leaves every node that is not a regular file as the kind it was.
void TestCallsTool::hostileOutputs()
{
    QFETCH(Target, target);
    QFETCH(bool, asNobody);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    // Declared after dir and so destroyed before it: the tmpfs is gone by the time the working
    // directory is cleaned up. It is also started before any file is written, since files made
    // earlier would be hidden beneath the mount.
    DeviceNodesHere devices;
    if ((target == Target::NullDevice || target == Target::FullDevice) && !devices.start())
        QSKIP("the working directory allows no device nodes, and no tmpfs can be mounted over it");
    QVERIFY(::chmod(".", 0777) == 0);
    QVERIFY(writeFileBytes(FileName, callA() + callB() + Blank));
    QVERIFY(::chmod(FileName.toLocal8Bit().constData(), 0644) == 0);
    // The same export through standard output, taken before "out" exists, serves as the content
    // each successful row has to deliver.
    const QByteArray expected = runTool({"export"}).out;
    QVERIFY(expected.startsWith("Company,"));

    QString output = QStringLiteral("out");
    int reader = -1;
    // The kind of node "out" must still be after the run. Regular file is the starting value, and
    // the two rows with an existing file keep it; the other cases set their own.
    mode_t kind = S_IFREG;
    switch (target) {
    case Target::FifoWithReader:
    case Target::FifoWithoutReader:
        QVERIFY(::mkfifo("out", 0666) == 0);
        // mkfifo applies the process's umask to the mode it is given, so 0666 could come out as
        // 0644 and nobody could not open the FIFO for writing. Chmod sets the mode exactly.
        QVERIFY(::chmod("out", 0666) == 0);
        kind = S_IFIFO;
        // Opened without waiting for a writer; the export is far below a pipe's capacity.
        if (target == Target::FifoWithReader)
            QVERIFY((reader = ::open("out", O_RDONLY | O_NONBLOCK)) >= 0);
        break;
    case Target::NullDevice:
    case Target::FullDevice:
        // Creating a device node is a privileged operation on Linux, so an ordinary user skips
        // these two rows rather than failing them.
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        // The device's own node, here: a fault replaces this copy, not the system's.
        QVERIFY(::mknod("out", S_IFCHR | 0666, target == Target::NullDevice ? makedev(1, 3) : makedev(1, 7)) == 0);
        QVERIFY(::chmod("out", 0666) == 0);
        kind = S_IFCHR;
        break;
    case Target::StandardOutput:
        // What /dev/stdout is, but here: a tool that replaces the link as
        // root replaces this one, not the system's.
        QVERIFY(::symlink("/proc/self/fd/1", "out") == 0);
        kind = S_IFLNK;
        break;
    case Target::LinkToFile:
        // The content "old" is compared again after the run: refusing the link must also mean that
        // the file behind it was not touched.
        QVERIFY(writeFileBytes("real.csv", "old\n"));
        QVERIFY(::symlink("real.csv", "out") == 0);
        kind = S_IFLNK;
        break;
    case Target::DanglingLink:
        QVERIFY(::symlink("nowhere.csv", "out") == 0);
        kind = S_IFLNK;
        break;
    case Target::Folder:
        QVERIFY(QDir().mkdir("out"));
        kind = S_IFDIR;
        break;
    case Target::PrivateFile:
    case Target::OthersFile:
        QVERIFY(writeFileBytes("out", "old\n"));
        // Two modes that differ from what a newly created file usually gets, so a file that was
        // replaced without its mode being copied is noticed.
        QVERIFY(::chmod("out", target == Target::PrivateFile ? 0600 : 0640) == 0);
        if (::geteuid() == 0)
            QVERIFY(::chown("out", TestSupport::NobodyId, TestSupport::NobodyId) == 0);
        break;
    }

    // Ten seconds is the limit, so a tool that waits for a FIFO's reader fails the row instead of
    // hanging the test. Both branches are spelled out as std::function because the conditional
    // operator needs one common type; the empty one means that the tool runs as the current user.
    const Run run =
        runTool({"export", "-o", output},
                asNobody ? std::function<void()>(TestSupport::becomeNobodyOrExit) : std::function<void()>(), 10000);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);

    struct stat info = {};
    if (output == QLatin1String("out")) {
        // lstat examines the link itself where stat would follow it. A tool that replaced the link
        // with a file of the same name would show S_IFREG here instead of S_IFLNK.
        QVERIFY(::lstat("out", &info) == 0);
        QCOMPARE(info.st_mode & S_IFMT, kind);
    }
    switch (target) {
    case Target::FifoWithReader: {
        // One byte more than the export needs: if the tool wrote anything extra, the read returns
        // more than the expected size and the comparison fails. The tool has ended by now, so the
        // whole export lies in the pipe and a single read fetches it.
        QByteArray got(expected.size() + 1, '\0');
        const ssize_t n = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
        ::close(reader);
        QCOMPARE(got.left(n), expected);
        break;
    }
    case Target::StandardOutput: QCOMPARE(run.out, expected); break;
    case Target::LinkToFile: QCOMPARE(fileBytes("real.csv"), QByteArray("old\n")); break;
    case Target::DanglingLink: QVERIFY(!QFile::exists("nowhere.csv")); break;
    case Target::PrivateFile:
    case Target::OthersFile:
        QCOMPARE(fileBytes("out"), expected);
        // The mask 07777 covers the set-user, set-group and sticky bits beside the nine permission
        // bits, so an added special bit would show as well.
        QCOMPARE(info.st_mode & 07777, target == Target::PrivateFile ? mode_t(0600) : mode_t(0640));
        // Ownership is compared under the same condition as the chown above. Without root the file
        // belongs to the user running the test and there is nothing to preserve.
        if (::geteuid() == 0)
            QCOMPARE(info.st_uid, TestSupport::NobodyId);
        break;
    default: break;
    }
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList({".out.*"}, QDir::Files | QDir::Hidden), QStringList());
}

// What stands where the data file should be. FifoAsDataFile differs from Fifo in being found under
// the default name, so the refusal has to work without --file as well.
enum class Input { Fifo, FifoAsDataFile, CharacterDevice, LinkToFifo, Folder };
Q_DECLARE_METATYPE(Input)

void TestCallsTool::hostileInputs_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("a FIFO") << Input::Fifo << QByteArray("dialvane-calls: in: is a FIFO, not a data file\n");
    QTest::newRow("a FIFO named PrevCallers.dat")
        << Input::FifoAsDataFile << QByteArray("dialvane-calls: PrevCallers.dat: is a FIFO, not a data file\n");
    QTest::newRow("a character device that never ends")
        << Input::CharacterDevice
        << QByteArray("dialvane-calls: /dev/zero: is a character device, not a data file\n");
    // The message names the link's target kind: unlike an output, an input link is followed and
    // then judged by what it leads to.
    QTest::newRow("a link to a FIFO") << Input::LinkToFifo
                                      << QByteArray("dialvane-calls: in: is a FIFO, not a data file\n");
    QTest::newRow("a folder") << Input::Folder << QByteArray("dialvane-calls: in: is a directory\n");
}

// Every command refuses what is no data file within seconds, as the user it
// runs as, and leaves it as it was.
void TestCallsTool::hostileInputs()
{
    QFETCH(Input, input);
    QFETCH(QByteArray, err);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(".", 0777) == 0);
    // The usual case names the node with --file. The FIFO under the default name clears this list,
    // and the device row points it at /dev/zero directly.
    QStringList file{"--file", "in"};
    switch (input) {
    case Input::Fifo: QVERIFY(::mkfifo("in", 0666) == 0); break;
    case Input::FifoAsDataFile:
        QVERIFY(::mkfifo("PrevCallers.dat", 0666) == 0);
        file.clear();
        break;
    case Input::CharacterDevice: file = QStringList{"--file", "/dev/zero"}; break;
    case Input::LinkToFifo:
        QVERIFY(::mkfifo("fifo", 0666) == 0);
        QVERIFY(::symlink("fifo", "in") == 0);
        break;
    case Input::Folder: QVERIFY(QDir().mkdir("in")); break;
    }
    // Seven commands on five kinds of input make 35 runs. Extra arguments are the minimum each
    // command needs to get past its usage check, so that the refusal seen is about the data file,
    // status 2, and not status 4.
    for (const QStringList &command :
         {QStringList{"list"}, QStringList{"search", "x"}, QStringList{"show", "1"}, QStringList{"export"},
          QStringList{"summary"}, QStringList{"check"}, QStringList{"report", "-o", "r.html"}}) {
        // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reports an
        // end. A tool that opened or read them without looking first would run into this
        // ten-second limit.
        const Run run = runTool(command + file, TestSupport::becomeNobodyOrExit, 10000);
        QCOMPARE(run.err, err);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
    }
    // The report command must reject its input before it creates the output file, and must not
    // leave a hidden temporary one either.
    QVERIFY(!QFile::exists("r.html"));
    QCOMPARE(QDir(dir.path()).entryList({".r.html.*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A reader that stops reading (a pager) holds no lock on the log: a Submit
// of the program goes through while the tool waits to write, and the tool's
// output is the log as it read it.
void TestCallsTool::slowReaderHoldsNoLock()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    // callA takes 102 bytes as a CSV row, so 30000 of them come to about 3.06 million bytes,
    // clearly above the 2 MiB (2,097,152 bytes) demanded below.
    for (int i = 0; i < 30000; ++i)
        bytes += callA();
    QVERIFY(writeFileBytes(FileName, bytes + Blank));
    const QByteArray expected = runTool({"export"}).out;
    // More than a pipe and the tool's own buffer of 1 MiB hold, so the tool
    // has to wait for its reader.
    QVERIFY(expected.size() > qsizetype(2) * 1024 * 1024);

    QVERIFY(::mkfifo("out", 0600) == 0);
    // With O_NONBLOCK the read end opens although no writer exists yet; otherwise the open would
    // wait here, before the tool that is to be the writer has been started.
    const int reader = ::open("out", O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QProcess tool;
    tool.start(toolPath(), {"export", "-o", "out"});
    QVERIFY(tool.waitForStarted());
    int waiting = 0;
    // FIONREAD tells how many bytes lie unread in the pipe. At 65536, the usual capacity of a
    // Linux pipe, it is full and the tool is blocked in its write. Appending earlier could succeed
    // merely because the tool had not begun to read the log.
    QTRY_VERIFY_WITH_TIMEOUT(::ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= 65536, 10000);

    CallRecord submitted;
    SetField(submitted, Field::Company, QStringLiteral("While the pager waits"));
    AppendResult appended;
    // The append runs in the test's own process through the program's store, on PrevCallers.dat in
    // the working directory. If the tool still held a lock on the log, this is the step that would
    // not go through.
    const Status status = AppendCall(submitted, appended);
    QVERIFY2(status.ok, qPrintable(status.reason));

    // Clears O_NONBLOCK so that read waits for the tool to deliver more. Left set, a momentarily
    // empty pipe would return -1 and end the loop below with part of the export.
    QVERIFY(::fcntl(reader, F_SETFL, 0) == 0);
    QByteArray got;
    char buffer[65536];
    ssize_t n = 0;
    // A result of 0 means that the tool has closed its end. The FIFO has to be drained before
    // waitForFinished, because the tool cannot exit while its output has nowhere to go.
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(reader);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    // The expected export was taken before the append, so equality shows that the new call did not
    // slip into output that was already under way. The new call's position, 30001, follows the
    // 30000 calls written first.
    QCOMPARE(got, expected);
    QCOMPARE(appended.callPosition, 30001);
}

void TestCallsTool::unreadableDataFile()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, callA() + Blank));
    // Mode 0000 denies reading to everyone but root, hence the runs as nobody. The directory is
    // opened with 0777, so the refusal comes from the file and not from the path leading to it.
    QVERIFY(::chmod(FileName.toLocal8Bit().constData(), 0000) == 0);
    QVERIFY(::chmod(".", 0777) == 0);
    for (const char *command : {"list", "check", "export"}) {
        const Run run = runTool({command}, TestSupport::becomeNobodyOrExit);
        QCOMPARE(run.err, QByteArray("dialvane-calls: PrevCallers.dat: permission denied\n"));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
    }

    // Longer than a data file can be (a sparse file: no space is used).
    QFile huge(QStringLiteral("huge.dat"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // 2,147,483,648 bytes, one more than a signed 32-bit integer can hold. The shift is done in
    // qint64 because in a 32-bit int it would not fit. The tool has to refuse by the length,
    // without reading the contents.
    QVERIFY(huge.resize(qint64(1) << 31));
    huge.close();
    const Run tooLong = runTool({"check", "--file", "huge.dat"});
    QCOMPARE(tooLong.err, QByteArray("dialvane-calls: huge.dat: too long to be a data file\n"));
    QCOMPARE(tooLong.exitCode, 2);

    const Run folder = runTool({"list", "--file", "."});
    QCOMPARE(folder.err, QByteArray("dialvane-calls: .: is a directory\n"));
    QCOMPARE(folder.exitCode, 2);
}

void TestCallsTool::csvReadsBackInPython()
{
    // Python's csv module serves as an independent reader: it shows that another program gets the
    // stored text back, which comparing with literals written by the same hand would not.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed: the CSV cannot be read back with Python's csv module");
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    // Every awkward case at once, as stored (--raw): quotes, commas, line breaks, the code page,
    // a field that is nothing but a quote, a full-width Problem ending in CR LF,
    // and a damaged tail.
    const QByteArray fullProblem = QByteArray(240, 'x') + "\",\r\n\r\n,\"\r\n";
    // Four whole calls and a 100-byte fragment, with no blank record, so five calls in all. --raw
    // is needed in the export below because a field that starts with a line break would otherwise
    // gain an apostrophe and differ from the store.
    const QByteArray bytes =
        callA() + callB() + callC()
        + TestSupport::callRecord({"\"", ",", "\r\n", "", fullProblem, "\xA0non-breaking\xA0", "a\"\"b", "z"})
        + partialCall();
    QVERIFY(writeFileBytes(FileName, bytes));
    const Run run = runTool({"export", "--bom", "--raw", "-o", "calls.csv"});
    QCOMPARE(run.exitCode, 0);

    QProcess reader;
    // newline='' stops Python from translating line ends, so a CR LF within a field survives. The
    // utf-8-sig encoding removes the mark that --bom puts at the start, which would otherwise
    // become part of the first heading.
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
    // Steps through the log one record at a time. The last step starts at 4 x 830 = 3320 and gets
    // the 100 bytes that remain, so the store decodes the same fragment that the tool exported.
    for (qsizetype at = 0; at < bytes.size(); at += 830) {
        const CallRecord record = decodeRecord(bytes.mid(at, 830));
        QJsonArray row;
        for (Field field : AllFields)
            row.append(FieldText(record, field));
        expected.append(row);
    }
    // One heading and five calls. The count is checked before the loop, which goes by the expected
    // rows and would otherwise compare missing rows with empty ones or pass over extra ones.
    QCOMPARE(rows.size(), 6);
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.at(i).toArray(), expected.at(i).toArray());
}

namespace {

// What the LibreOffice test needs of a cell: its text, the value type the spreadsheet assigned,
// and whether it holds a formula. The pair of type and formula flag tells text that looks like a
// formula from one that would be calculated.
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
    // Points at the cell being read, or is null between cells. It refers into the last row's list,
    // so it is set anew after each append, which may move the elements.
    Cell *cell = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("table-row")) {
            rows.append(QList<Cell>());
        } else if (xml.isStartElement() && xml.name() == QLatin1String("table-cell") && !rows.isEmpty()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            // Starts with empty text, which the character events fill in later. A run of equal
            // cells that the file stores once with a repeat count gives one entry here, so an
            // index equals the column as long as neighbouring cells differ.
            rows.last().append({{},
                                attributes.value(QLatin1String("office:value-type")).toString(),
                                attributes.hasAttribute(QLatin1String("table:formula"))});
            cell = &rows.last().last();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("table-cell")) {
            // Text outside a cell, such as document properties and the indentation between
            // elements, finds a null pointer and is ignored.
            cell = nullptr;
        } else if (xml.isCharacters() && cell && !xml.isWhitespace()) {
            // Appended, not assigned, because a cell's text can arrive in several pieces. Separate
            // paragraphs are joined with no break between them, which suffices for checks on how
            // the text begins.
            cell->text += xml.text();
        }
    }
    return rows;
}

} // namespace

// The export as LibreOffice Calc reads it: the cells that would be formulas
// come in as text, with the apostrophe; --raw brings the formula back.
void TestCallsTool::csvOpensAsTextInLibreOffice()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: the CSV cannot be opened in a spreadsheet "
              "(scripts/deps installs libreoffice-calc-nogui)");
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    // In the converted sheet row 0 holds the headings, row 1 the formula-like cells and row 2 an
    // ordinary call, which shows that plain text comes through without an apostrophe.
    QVERIFY(writeFileBytes(FileName, formulaCall() + callA() + Blank));
    QVERIFY(runTool({"export", "-o", "safe.csv"}).exitCode == 0);
    QVERIFY(runTool({"export", "--raw", "-o", "raw.csv"}).exitCode == 0);

    QProcess office;
    // A profile of its own: no other LibreOffice of the machine is disturbed.
    office.start(soffice, {"--headless", "--norestore",
                           "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                           "--infilter=CSV:44,34,76,1", "--convert-to", "fods", "--outdir", dir.path(), "safe.csv",
                           "raw.csv"});
    // Two minutes, since an office suite has to start with a new profile and convert two
    // documents.
    QVERIFY(office.waitForFinished(120000));
    QCOMPARE(office.exitCode(), 0);

    const QList<QList<Cell>> safe = spreadsheetCells(fileBytes("safe.fods"));
    QVERIFY(safe.size() >= 3);
    QCOMPARE(safe[1].size(), 8);
    for (qsizetype i = 0; i < 8; ++i) {
        const Cell &cell = safe[1][i];
        QVERIFY2(!cell.formula, qPrintable(cell.text));
        // The type is checked as well as the absence of a formula: "-1" would come in as a number,
        // not as a formula, and still lose its form as text.
        QCOMPARE(cell.valueType, QStringLiteral("string"));
        // "a=b" is no formula and stays as it is.
        QVERIFY2(cell.text.startsWith(i == 6 ? QStringLiteral("a=b") : QStringLiteral("'")), qPrintable(cell.text));
    }
    QCOMPARE(safe[2][0].text, QStringLiteral("Acme Ltd"));

    const QList<QList<Cell>> raw = spreadsheetCells(fileBytes("raw.fods"));
    QVERIFY(raw.size() >= 2 && !raw[1].isEmpty());
    // The counterpart that gives the checks above their meaning: without the apostrophe this
    // spreadsheet does turn the first cell into a formula.
    QVERIFY(raw[1][0].formula);
}

void TestCallsTool::searchFoldsCaseAsQString()
{
    // For every pair of code-page bytes: the byte-level search finds one in
    // the other exactly when QString's case-insensitive search does.
    int mismatches = 0;
    // Totals are kept instead of a comparison for each of the 256 x 256 = 65536 pairs. A fault
    // then gives one failure with the number of pairs that differ.
    int matched = 0;
    for (int h = 0; h < 256; ++h) {
        const char hay = static_cast<char>(h);
        const QString hayText = CodePage::decode(&hay, 1);
        for (int n = 0; n < 256; ++n) {
            const char needle = static_cast<char>(n);
            const QString needleText = CodePage::decode(&needle, 1);
            const bool expected = hayText.contains(needleText, Qt::CaseInsensitive);
            const bool got = CallsTool::Matcher(needleText).matches({&hay, 1});
            mismatches += expected != got;
            matched += got;
        }
    }
    QCOMPARE(mismatches, 0);
    // Each byte matching itself alone would give at most 256. A higher total proves that upper and
    // lower case were paired, so the test cannot pass on a matcher that ignores case folding in
    // step with its reference.
    QVERIFY(matched > 256); // case pairs such as e/E and s caron matched both ways

    // Ends in Š and é, while the search below asks for šÉ: each letter is in the opposite case, so
    // folding has to work in both directions and beyond ASCII.
    const QByteArray field = "Printer JAMS \x8A\xE9";
    const CallsTool::Span span{field.constData(), static_cast<std::size_t>(field.size())};
    QVERIFY(CallsTool::Matcher(QStringLiteral("jams")).matches(span));
    QVERIFY(CallsTool::Matcher(QStringLiteral("šÉ")).matches(span));
    // An empty search text matches any field, as it does in QString::contains.
    QVERIFY(CallsTool::Matcher(QString()).matches(span));
    QVERIFY(!CallsTool::Matcher(QStringLiteral("jamz")).matches(span));
    // A character the code page cannot hold is in no stored call.
    QVERIFY(!CallsTool::Matcher(QStringLiteral("Printer \u0416")).matches(span));
}

void TestCallsTool::scansFindWhatTheByteLoopFinds()
{
    using namespace CallsTool;
    // Every byte check reports is one its scan stops at.
    for (int b = 0; b < 256; ++b) {
        // Restates which bytes the check command counts: NUL, and control characters other than
        // tab, line feed and carriage return. The scan may stop at further bytes, which costs time
        // but loses nothing; a counted byte that it passed over would go unreported.
        const bool reported =
            b == 0 || ((Bytes::Table.classes[b] & Bytes::Control) && b != '\t' && b != '\n' && b != '\r');
        if (reported)
            QVERIFY2(Scan::isUnusual(static_cast<unsigned char>(b)), qPrintable(QString::number(b)));
    }

    // Text of a few letters and spaces, so the probes find places often, and
    // bytes put in at the edges of the vectors' blocks and at random.
    std::mt19937 random(21);
    const QByteArray letters = "aAbB c";
    // The length is passed because the first byte is NUL. The values sit on both sides of the
    // limits a scan compares with, such as 1F and 20, 7E and 7F, and 80 and above, where a signed
    // comparison would go wrong.
    const QByteArray planted("\x00\t\n\r\x1f\x20\x7e\x7f\x80\x9f\xa0\xff", 12);
    Scan::Probes probes;
    // Three offsets from a place, each with the two bytes accepted there, in an order that is not
    // ascending. The space is given twice because it has no other case.
    probes.at = {Scan::Probe{0, 'a', 'A'}, Scan::Probe{3, 'b', 'B'}, Scan::Probe{1, ' ', ' '}};
    probes.reach = 5;
    const std::vector<Scan::Level> levels = Scan::levels();
    int unusualFound = 0;
    int candidatesFound = 0;
    // Sizes lie just below, at and just above 16, 32, 64 and 128, where a block-wise scan passes
    // to its remainder, and 4 and 5 lie around the reach of the probes. 830 is a whole record.
    for (const std::size_t size : {0, 1, 4, 5, 15, 16, 17, 31, 32, 33, 36, 63, 64, 65, 127, 128, 129, 200, 830}) {
        for (int round = 0; round < 6; ++round) {
            // Bytes past the end a scan is given, of both kinds, so a scan
            // that reads on finds what it must not.
            QByteArray bytes(static_cast<qsizetype>(size) + 40, ' ');
            for (char &c : bytes)
                c = letters[static_cast<qsizetype>(random() % std::uint32_t(letters.size()))];
            // Size 0 is covered by the test that follows: size - 1 then wraps to the largest
            // value, which is not below 40, so that place is skipped. The places from size onward
            // lie outside the range the scan is given and have to go unnoticed.
            for (std::size_t at : {std::size_t(0), size - 1, std::size_t(random()) % (size + 1), size / 2, size,
                                   size + 1, size + 3}) {
                if (at < size + 40)
                    bytes[static_cast<qsizetype>(at)] = planted[static_cast<qsizetype>(random() % 12)];
            }
            // Each starting point is tried, so blocks begin at every alignment, and from equal to
            // size is the empty range, in which nothing may be found.
            for (std::size_t from = 0; from <= size; ++from) {
                // Level::Bytes is the plain loop the other levels are measured against. They must
                // return the same place, not merely agree on whether there is one.
                const std::size_t unusual = Scan::nextUnusual(Scan::Level::Bytes, bytes.constData(), from, size);
                const std::size_t candidate =
                    Scan::nextCandidate(Scan::Level::Bytes, bytes.constData(), from, size, probes);
                unusualFound += unusual < size;
                candidatesFound += candidate < size;
                for (const Scan::Level level : levels) {
                    QCOMPARE(Scan::nextUnusual(level, bytes.constData(), from, size), unusual);
                    QCOMPARE(Scan::nextCandidate(level, bytes.constData(), from, size, probes), candidate);
                }
            }
        }
    }
    // Both scans found places, and passed over others to the end.
    QVERIFY(unusualFound > 1000);
    QVERIFY(candidatesFound > 1000);
}

// Search texts for the comparison below, chosen for the ways a search over many adjoining records
// can go astray: crossing a field or record edge, or taking padding for text. A row that is
// expected to find nothing also has to be added to the condition at the end of the test.
void TestCallsTool::searchOfARunIsSearchOfEachField_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one letter") << QStringLiteral("x");
    QTest::newRow("a field filled to its last byte") << QStringLiteral("xxxxxxxxxxxxxxxxxxxx");
    // 21 letters x. In the fourth record 20 of them in Company are followed by five more in
    // Caller, so a search that ran on past a full field could find this text where no single field
    // holds it.
    QTest::newRow("longer than any field it could be in") << QStringLiteral("xxxxxxxxxxxxxxxxxxxxx");
    QTest::newRow("across two fields") << QStringLiteral("Ltd Jo");
    // The fourth record's TakenBy is 13 spaces and "Tristan", which fills its 20 bytes, and the
    // next record starts with "Café". The text exists in the run of bytes but in no call.
    QTest::newRow("across the end of a call and the next") << QStringLiteral("tristancaf");
    QTest::newRow("a space alone is never padding") << QStringLiteral(" ");
    QTest::newRow("two spaces inside the text") << QStringLiteral("  ");
    QTest::newRow("a space at the end") << QStringLiteral("ltd ");
    QTest::newRow("a space at the start") << QStringLiteral(" ltd");
    QTest::newRow("the text with its inner spaces") << QStringLiteral("acme  ltd");
    QTest::newRow("a leading space that is padding") << QStringLiteral(" padded");
    QTest::newRow("trailing spaces that are padding") << QStringLiteral("padded  ");
    // The seventh record's Response is "   a   b". Its first three spaces are padding and do not
    // count; the three between a and b do. A search that gives up at the first hit in padding
    // would miss the real one.
    QTest::newRow("spaces in padding first, in a later field's text") << QStringLiteral("   ");
    QTest::newRow("a line break") << QStringLiteral("\r\n");
    QTest::newRow("the last bytes of a call") << QStringLiteral("stan");
    QTest::newRow("either case of a code-page letter") << QStringLiteral("É");
    // FF and 9F differ by 60 in hexadecimal, two bits, whereas É and é, C9 and E9, differ by the
    // single bit 20. Folding by flipping that one bit would miss this pair.
    QTest::newRow("y diaeresis, whose cases differ in two bits") << QStringLiteral("ÿ");
    QTest::newRow("no text") << QString();
    QTest::newRow("a character no byte holds") << QStringLiteral("\u0416");
    QTest::newRow("nothing like it") << QStringLiteral("zebra");
}

void TestCallsTool::searchOfARunIsSearchOfEachField()
{
    QFETCH(QString, text);
    const QByteArray x20(20, 'x');
    // Seven records in one block, with no gap between them, as a read of the log would hand them
    // on. The third is blank and must not disturb the numbering of those after it.
    const QByteArray run =
        TestSupport::callRecord({"Acme  Ltd", "Jo", "", "", "reboot\r\nnow", "", "", "Tristan"})
        + TestSupport::callRecord({"Acme Ltd ", x20, "", "", "", "", "", x20}) + TestSupport::callRecord({})
        + TestSupport::callRecord({x20, "xxxxx", "", "", "  padded  ", "", "", "             Tristan"})
        + TestSupport::callRecord({"Caf\xE9", "\xFF \x9F", "", "", "", "", "\xC9t\xE9", "ltd"})
        + TestSupport::callRecord({"Ltd Acme", "", "", "", "", "", "", "x"})
        + TestSupport::callRecord({"Co", "Al", "", "", "", "   a   b", "", "Jago"});
    const std::size_t count = static_cast<std::size_t>(run.size()) / std::size_t(RecordLength);
    const CallsTool::Matcher matcher(text);
    // nullopt stands for all fields and comes first; with the eight single fields that makes nine
    // passes over the run.
    std::vector<std::optional<Field>> fields{std::nullopt};
    for (Field field : AllFields)
        fields.emplace_back(field);
    int matched = 0;
    for (const std::optional<Field> &field : fields) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < count; ++i) {
            // The reference examines one call at a time, which keeps it clear of record edges.
            // matchRun sees the whole block and has to give the same zero-based indexes in the
            // same ascending order.
            if (matcher.matchesCall(run.constData() + i * std::size_t(RecordLength), field))
                expected.push_back(i);
        }
        std::vector<std::size_t> got;
        matcher.matchRun(run.constData(), count, field, got);
        QCOMPARE(got, expected);
        matched += static_cast<int>(got.size());
    }
    // The rows that find something and those that find nothing both hold.
    const bool none = text == QStringLiteral("zebra") || text == QStringLiteral("\u0416")
                      || text == QStringLiteral("tristancaf") || text == QStringLiteral("Ltd Jo") || text.size() == 21
                      || text == QStringLiteral(" padded") || text == QStringLiteral("padded  ");
    // Confirms that the rows test what they claim: without it both searches could find nothing in
    // every row and still agree. The length 21 singles out the row of 21 letters x.
    QCOMPARE(matched == 0, none);
}

void TestCallsTool::runsHandOnEveryCallOnce_data()
{
    QTest::addColumn<int>("records"); // whole records in the file, the last one included
    QTest::addColumn<int>("partial"); // bytes of a partial record after them
    QTest::addColumn<bool>("lastBlank");
    // Whole records that fit in one piece of the file as the reader takes it. The rows are written
    // in terms of it, so they stay on the piece boundaries if the piece size changes.
    const int piece = static_cast<int>(DataFilePieceSize) / RecordLength;
    QTest::newRow("two pieces and a few calls") << 2 * piece + 6 << 0 << true;
    // The last record decides how many calls there are. Here it arrives in a piece of its own,
    // after the calls before it have been read.
    QTest::newRow("the blank record alone in the last piece") << piece + 1 << 0 << true;
    QTest::newRow("one piece without its blank record") << piece << 0 << false;
    QTest::newRow("a partial call after two pieces") << 2 * piece << 100 << false;
    // One byte past a piece's worth of records: the smallest fragment, which has to become a full
    // record of 830 bytes by adding 829 spaces.
    QTest::newRow("a partial call just after a piece") << piece << 1 << false;
    QTest::newRow("one call") << 2 << 0 << true;
}

void TestCallsTool::runsHandOnEveryCallOnce()
{
    QFETCH(int, records);
    QFETCH(int, partial);
    QFETCH(bool, lastBlank);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = shapedLog(records, partial, lastBlank);
    QVERIFY(writeFileBytes(FileName, bytes));
    // The blank record is no call and a fragment is one. With 2 x piece records, none blank, and
    // 100 more bytes the result is 2 x piece + 1.
    const int calls = records - (lastBlank ? 1 : 0) + (partial > 0 ? 1 : 0);
    // Dropping everything after the last call removes the blank record. When there is a fragment
    // the next statement replaces this value with the whole file plus padding; that holds because
    // no row combines a fragment with a blank last record.
    QByteArray expected = bytes.left(qsizetype(calls) * RecordLength);
    if (partial > 0)
        expected = bytes + QByteArray(RecordLength - partial, ' ');

    QByteArray got;
    std::int64_t next = 1;
    int runs = 0;
    CallsTool::Shape shape;
    const CallsTool::ReadResult read = CallsTool::readCallRuns(
        FileName,
        [&](const char *data, std::size_t count, std::int64_t first) {
            ++runs;
            // Positions start at 1 and each run has to begin where the last one ended. A gap, a
            // repeat or an empty run leaves next unchanged, so the comparisons after the read
            // fail.
            if (first != next || count == 0)
                return false;
            next += static_cast<std::int64_t>(count);
            got.append(data, static_cast<qsizetype>(count) * RecordLength);
            return true;
        },
        shape);
    QVERIFY(read.ok);
    QCOMPARE(shape.calls, std::int64_t(calls));
    // One past the last call, which shows that the runs covered the positions from 1 to the end.
    QCOMPARE(next, std::int64_t(calls) + 1);
    QCOMPARE(got, expected);
    // A piece gives one or two runs, however many calls it holds.
    QVERIFY(runs <= 2 * int(bytes.size() / qsizetype(DataFilePieceSize) + 2));
}

void TestCallsTool::parallelReadSeesWhatTheSequentialSees()
{
    QFETCH(int, records);
    QFETCH(int, partial);
    QFETCH(bool, lastBlank);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = shapedLog(records, partial, lastBlank);
    QVERIFY(writeFileBytes(FileName, bytes));

    QByteArray inOrder;
    CallsTool::Shape sequential;
    // The sequential read supplies the reference, both the bytes in order and the shape of the
    // file. It hands on calls alone, so a blank last record is not among its bytes.
    const CallsTool::ReadResult first = CallsTool::readCallRuns(
        FileName,
        [&](const char *data, std::size_t count, std::int64_t) {
            inOrder.append(data, static_cast<qsizetype>(count) * RecordLength);
            return true;
        },
        sequential);
    QVERIFY(first.ok);

    // Every record, the last one too, into its own slot; a slot filled twice
    // or never stays unequal to the sequential read.
    std::int64_t started = -1;
    QByteArray byPosition;
    // Atomic because the record function can be called from several threads at once. The bytes
    // need no lock: each call writes to slots of its own.
    std::atomic<int> visits{0};
    CallsTool::Shape parallel;
    const CallsTool::ParallelReadResult second = CallsTool::readRecordsInParallel(
        FileName,
        [&](std::int64_t total) {
            started = total;
            // Sized here, once the number of records is known and before any are handed on,
            // because the threads must find the buffer in place and must not resize it. The fill
            // of zero bytes differs from record data, so a slot left out is noticed.
            byPosition = QByteArray(qsizetype(total) * RecordLength, '\0');
            return true;
        },
        [&](const char *data, std::size_t count, std::int64_t position) {
            for (std::size_t i = 0; i < count; ++i, ++position)
                std::memcpy(byPosition.data() + (position - 1) * RecordLength, data + i * RecordLength, RecordLength);
            // Counts records, not calls of the function. A record delivered twice would write the
            // same bytes again and go unseen in the buffer, but it raises this total.
            visits += int(count);
            return true;
        },
        parallel, 4);
    QVERIFY(second.ok && !second.cut);
    QCOMPARE(started, sequential.records);
    QCOMPARE(visits.load(), int(sequential.records));
    QCOMPARE(parallel.length, sequential.length);
    QCOMPARE(parallel.records, sequential.records);
    QCOMPARE(parallel.partialBytes, sequential.partialBytes);
    QCOMPARE(parallel.lastRecordBlank, sequential.lastRecordBlank);
    QCOMPARE(parallel.calls, sequential.calls);
    // The parallel read also delivers a blank last record, which makes its buffer up to one record
    // longer. Just the part that both reads cover is compared.
    QCOMPARE(byPosition.left(inOrder.size()), inOrder);

    // Another program cuts the file while it is read: that read says so,
    // rather than give what it got as the whole file.
    CallsTool::Shape cut;
    // The first function runs after the length has been taken, so cutting the file to 415 bytes
    // there makes the later reads come up short in each row. The record function accepts whatever
    // it gets: the error has to come from the reader itself.
    const CallsTool::ParallelReadResult third = CallsTool::readRecordsInParallel(
        FileName, [](std::int64_t) { return QFile::resize(FileName, RecordLength / 2); },
        [](const char *, std::size_t, std::int64_t) { return true; }, cut, 4);
    QVERIFY(!third.ok && third.cut);
    QCOMPARE(third.error, FileName + QStringLiteral(": another program cut it short while it was read"));
}

void TestCallsTool::tablePositionsCarry()
{
    // Positions of one to four digits, right-aligned; every seventh call's
    // company is not plain ASCII, so those rows are laid out the other way.
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    QByteArray expected = "   #  Date        Time      Company   Caller     Taken by\n";
    for (int i = 1; i <= 1000; ++i) {
        // 142 of the 1000 rows take the other path. Both names have eight characters, but é needs
        // two bytes in UTF-8, so a width counted in bytes would shift the columns after it by one.
        const bool plain = i % 7 != 0;
        bytes += TestSupport::callRecord(
            {plain ? "Acme Ltd" : "Caf\xE9 Ltd", "Jo Bloggs", "10:15:00", "22.12.2026", "", "", "", "Marwenna"});
        // The position is padded to four places because the largest, 1000, has four digits; the
        // heading's # is set right in the same width.
        expected += QByteArray::number(i).rightJustified(4) + "  22.12.2026  10:15:00  "
                    + (plain ? "Acme Ltd" : "Café Ltd") + "  Jo Bloggs  Marwenna\n";
    }
    QVERIFY(writeFileBytes(FileName, bytes + Blank));
    const Run run = runTool({"list"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected);
}

void TestCallsTool::decodesAsTheStore()
{
    // All 256 byte values, one at a time, compare the tool's direct conversion to UTF-8 with the
    // store's decoding by way of QString, including the bytes to which the code page gives no
    // letter.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        QCOMPARE(CallsTool::toUtf8({&byte, 1}), CodePage::decode(&byte, 1).toUtf8());
    }
}

void TestCallsTool::printsOnlyItsOwnOutputUnderAnyLocale_data()
{
    // Each entry is a NAME=value pair that is put into an otherwise empty environment, so the
    // variables of the machine running the test do not affect the rows.
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("no locale at all, as from cron") << QStringList();
    QTest::newRow("the C locale") << QStringList{"LANG=C"};
    QTest::newRow("a locale that is not UTF-8") << QStringList{"LC_ALL=ja_JP.EUC-JP"};
    QTest::newRow("a locale that does not exist") << QStringList{"LANG=xx_YY.UTF-8"};
    QTest::newRow("a UTF-8 locale") << QStringList{"LANG=de_DE.UTF-8"};
}

// The toolkit's notice about a locale that is not UTF-8 must not reach a
// script's standard error, nor change what the tool prints.
void TestCallsTool::printsOnlyItsOwnOutputUnderAnyLocale()
{
    QFETCH(QStringList, environment);
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(FileName, fixture("well-formed")));
    // Taken with the environment runTool uses and checked for success first, so that the
    // comparison is with a real listing.
    const Run reference = runTool({"list"});
    QCOMPARE(reference.exitCode, 0);

    QProcess process;
    process.setProgram(toolPath());
    process.setArguments({"list"});
    QProcessEnvironment only; // empty: not even PATH or HOME
    // Splits at the first equals sign: the name is the part before it and the value all that
    // follows, even if it contains another one. As_const keeps the loop from detaching the list.
    for (const QString &variable : std::as_const(environment))
        only.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process.setProcessEnvironment(only);
    process.start();
    QVERIFY(process.waitForFinished(30000));
    // Checked before the status, because exitCode means nothing for a process that crashed.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), reference.out);
    QCOMPARE(process.exitCode(), 0);
}

// Supplies main with a QCoreApplication, so the tests need no display. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCallsTool)
#include "tst_calls_tool.moc"
