// SPDX-License-Identifier: MIT
// dialvane-calls search: the calls that hold a text, in any case, and the
// byte-level match as QString would find it.
#include "code_page.h"
#include "files.h"
#include "format/match.h"
#include "phone_data.h"
#include "tool_fixture.h"

#include <QStringList>
#include <QTest>

#include <optional>
#include <vector>

using namespace PhoneData;
using namespace ToolFixture;

class TestCallsSearch : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
    void searchFoldsCaseAsQString();
    void searchOfARunIsSearchOfEachField_data();
    void searchOfARunIsSearchOfEachField();
};

void TestCallsSearch::commands_data()
{
    addCommandColumns();

    const QByteArray tsvA = callATsv();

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
}

void TestCallsSearch::searchFoldsCaseAsQString()
{
    // For every pair of code-page bytes: the byte-level search finds one in
    // the other exactly when QString's case-insensitive search does.
    int mismatches = 0;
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
    QVERIFY(matched > 256); // case pairs such as e/E and s caron matched both ways

    const QByteArray field = "Printer JAMS \x8A\xE9";
    const CallsTool::Span span{field.constData(), static_cast<std::size_t>(field.size())};
    QVERIFY(CallsTool::Matcher(QStringLiteral("jams")).matches(span));
    QVERIFY(CallsTool::Matcher(QStringLiteral("šÉ")).matches(span));
    QVERIFY(CallsTool::Matcher(QString()).matches(span));
    QVERIFY(!CallsTool::Matcher(QStringLiteral("jamz")).matches(span));
    // A character the code page cannot hold is in no stored call.
    QVERIFY(!CallsTool::Matcher(QStringLiteral("Printer \u0416")).matches(span));
}

void TestCallsSearch::searchOfARunIsSearchOfEachField_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one letter") << QStringLiteral("x");
    QTest::newRow("a field filled to its last byte") << QStringLiteral("xxxxxxxxxxxxxxxxxxxx");
    QTest::newRow("longer than any field it could be in") << QStringLiteral("xxxxxxxxxxxxxxxxxxxxx");
    QTest::newRow("across two fields") << QStringLiteral("Ltd Jo");
    QTest::newRow("across the end of a call and the next") << QStringLiteral("tristancaf");
    QTest::newRow("a space alone is never padding") << QStringLiteral(" ");
    QTest::newRow("two spaces inside the text") << QStringLiteral("  ");
    QTest::newRow("a space at the end") << QStringLiteral("ltd ");
    QTest::newRow("a space at the start") << QStringLiteral(" ltd");
    QTest::newRow("the text with its inner spaces") << QStringLiteral("acme  ltd");
    QTest::newRow("a leading space that is padding") << QStringLiteral(" padded");
    QTest::newRow("trailing spaces that are padding") << QStringLiteral("padded  ");
    QTest::newRow("spaces in padding first, in a later field's text") << QStringLiteral("   ");
    QTest::newRow("a line break") << QStringLiteral("\r\n");
    QTest::newRow("the last bytes of a call") << QStringLiteral("stan");
    QTest::newRow("either case of a code-page letter") << QStringLiteral("É");
    QTest::newRow("y diaeresis, whose cases differ in two bits") << QStringLiteral("ÿ");
    QTest::newRow("no text") << QString();
    QTest::newRow("a character no byte holds") << QStringLiteral("\u0416");
    QTest::newRow("nothing like it") << QStringLiteral("zebra");
}

void TestCallsSearch::searchOfARunIsSearchOfEachField()
{
    QFETCH(QString, text);
    const QByteArray x20(20, 'x');
    const QByteArray run =
        TestSupport::callRecord({"Acme  Ltd", "Jo", "", "", "reboot\r\nnow", "", "", "Tristan"})
        + TestSupport::callRecord({"Acme Ltd ", x20, "", "", "", "", "", x20}) + TestSupport::callRecord({})
        + TestSupport::callRecord({x20, "xxxxx", "", "", "  padded  ", "", "", "             Tristan"})
        + TestSupport::callRecord({"Caf\xE9", "\xFF \x9F", "", "", "", "", "\xC9t\xE9", "ltd"})
        + TestSupport::callRecord({"Ltd Acme", "", "", "", "", "", "", "x"})
        + TestSupport::callRecord({"Co", "Al", "", "", "", "   a   b", "", "Jago"});
    const std::size_t count = static_cast<std::size_t>(run.size()) / std::size_t(RecordLength);
    const CallsTool::Matcher matcher(text);
    std::vector<std::optional<Field>> fields{std::nullopt};
    for (Field field : AllFields)
        fields.emplace_back(field);
    int matched = 0;
    for (const std::optional<Field> &field : fields) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < count; ++i) {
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
    QCOMPARE(matched == 0, none);
}

QTEST_GUILESS_MAIN(TestCallsSearch)
#include "tst_calls_search.moc"
