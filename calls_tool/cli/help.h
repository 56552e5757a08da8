// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The commands of dialvane-calls and their options, as the parser takes them
// and as --help describes them.
namespace CallsTool {

struct OptionHelp
{
    QStringList names;
    QString valueName; // empty for a switch
    QString description;
};

struct Command
{
    QString name;
    QString synopsis;
    QString description;
    QList<OptionHelp> options;
};

// The options every command takes: --file, --help, --version.
const QList<OptionHelp> &commonOptions();
// nullptr for a name that is no command.
const Command *findCommand(const QString &name);

QString generalHelp();
QString commandHelp(const Command &command);
QString versionText();

} // namespace CallsTool
