// SPDX-License-Identifier: MIT
#pragma once

// What the suites of dialvane-calls' commands share: the calls and logs they
// read, written out byte by byte so a layout fault in the tool shows up, and
// the table of a command's run against a log.

#include <QByteArray>
#include <QString>

namespace ToolFixture {

extern const QString FileName; // PrevCallers.dat, in the case's own folder
extern const QByteArray Blank; // the blank record that ends a log
// What every command says when the data file is not there.
extern const QByteArray MissingFileError;

QByteArray callA();
QByteArray callB();
// Windows-1252: e acute, e diaeresis, the euro sign, s caron, curly quotes.
QByteArray callC();
// The first 100 bytes of a call.
QByteArray partialCall();
// A NUL in Caller, a tab in Problem.
QByteArray controlCall();
// Text a user can paste (a tab, a line break in Company) and a control
// character nobody types, but no NUL.
QByteArray pastedCall();
// Cells a spreadsheet would read as formulas.
QByteArray formulaCall();
// callA as the first line of list --format tsv.
QByteArray callATsv();

// The logs by name: well-formed, partial-call, partial-blank, no-blank,
// controls, pasted, formulas, empty; "missing" is no file at all.
QByteArray fixture(const QString &name);

// The columns of a command's table: the log by name, the arguments, and the
// exit status, standard output and standard error expected.
void addCommandColumns();
// Runs the tool on the row's log and compares all three; the log is never
// written to, and nothing is made beside it.
void runCommandRow();

} // namespace ToolFixture
