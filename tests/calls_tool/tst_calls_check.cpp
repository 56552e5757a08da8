// SPDX-License-Identifier: MIT
// dialvane-calls check: the shape of a log, whole or damaged.
#include "tool_fixture.h"

#include <QStringList>
#include <QTest>

using namespace ToolFixture;

class TestCallsCheck : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands() { runCommandRow(); }
};

void TestCallsCheck::commands_data()
{
    addCommandColumns();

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
    QTest::newRow("check: missing") << "missing" << QStringList{"check"} << 2 << QByteArray() << MissingFileError;
}

QTEST_GUILESS_MAIN(TestCallsCheck)
#include "tst_calls_check.moc"
