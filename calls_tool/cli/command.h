// SPDX-License-Identifier: MIT
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line hands a command: its options as parsed and the
// arguments after its name, their number already checked.
namespace CallsTool {

struct CommandArguments
{
    const QCommandLineParser &parser;
    const QStringList &positional;
    QString name;

    bool isSet(const QString &option) const { return parser.isSet(option); }
    QString value(const QString &option) const { return parser.value(option); }
    // --file's data file, or the one in the working folder.
    QString dataFile() const;
    // -o's file into file, left empty without -o; a status for an -o of no
    // name.
    std::optional<int> outputFile(QString &file) const;
};

// A command of the table: its name, the arguments it takes (0 or 1) and what
// to say when that one is missing, and the function that runs it and gives
// the exit status.
struct CommandEntry
{
    const char *name;
    int arguments;
    const char *missing;
    int (*run)(const CommandArguments &arguments);
};

} // namespace CallsTool
