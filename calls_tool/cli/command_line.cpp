// SPDX-License-Identifier: MIT
// dialvane-calls' command line: finds the command, parses and checks its
// options and arguments, and hands it to its entry in the table.
#include "cli/command_line.h"

#include "cli/console.h"
#include "cli/help.h"
#include "data_file.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cstring>
#include <optional>

namespace CallsTool {

QString CommandArguments::dataFile() const
{
    return parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : PhoneData::DataFileName;
}

std::optional<int> CommandArguments::outputFile(QString &file) const
{
    if (!parser.isSet(QStringLiteral("output")))
        return std::nullopt;
    file = parser.value(QStringLiteral("output"));
    if (file.isEmpty())
        return usageError(QStringLiteral("-o needs a file name"), name);
    return std::nullopt;
}

namespace {

// The command is the first argument that is neither an option nor the
// value of --file, so "--file PATH list" works as well as "list --file PATH".
// Takes it out of rest; a status when the command line ends here.
std::optional<int> takeCommand(QStringList &rest, const Command *&command)
{
    qsizetype at = 0;
    while (at < rest.size() && rest.at(at).startsWith(QLatin1Char('-'))) {
        const QString &option = rest.at(at);
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return writeStandardOutput(generalHelp().toUtf8());
        if (option == QLatin1String("--version"))
            return writeStandardOutput(versionText().toUtf8());
        if (option != QLatin1String("--file") && !option.startsWith(QLatin1String("--file=")))
            return usageError(QStringLiteral("unknown option %1 before the command").arg(option));
        at += option == QLatin1String("--file") ? 2 : 1;
    }
    if (at >= rest.size())
        return usageError(QStringLiteral("no command given"));
    const QString first = rest.takeAt(at);
    command = findCommand(first);
    if (!command)
        return usageError(QStringLiteral("unknown command \"%1\"").arg(first));
    return std::nullopt;
}

// A status when the options do not parse or ask for help or the version.
std::optional<int> parseOptions(QCommandLineParser &parser, const Command &command, const QStringList &arguments,
                                const QStringList &rest)
{
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionHelp &option : command.options + commonOptions()) {
        if (option.valueName.isEmpty())
            parser.addOption(QCommandLineOption(option.names, option.description));
        else
            parser.addOption(QCommandLineOption(option.names, option.description, option.valueName));
    }
    QStringList toParse{arguments.first()};
    toParse += rest;
    if (!parser.parse(toParse)) {
        QString message = parser.errorText();
        if (message.endsWith(QLatin1Char('.')))
            message.chop(1);
        if (!message.isEmpty())
            message[0] = message.at(0).toLower();
        return usageError(message, command.name);
    }
    if (parser.isSet(QStringLiteral("help")))
        return writeStandardOutput(commandHelp(command).toUtf8());
    if (parser.isSet(QStringLiteral("version")))
        return writeStandardOutput(versionText().toUtf8());
    return std::nullopt;
}

} // namespace

int run(const QStringList &arguments, const std::vector<CommandEntry> &table)
{
    QStringList rest = arguments.mid(1);
    const Command *command = nullptr;
    if (const std::optional<int> status = takeCommand(rest, command))
        return *status;
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const CommandEntry &e) { return command->name == QLatin1String(e.name); });
    if (entry == table.end())
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command->name));
    QCommandLineParser parser;
    if (const std::optional<int> status = parseOptions(parser, *command, arguments, rest))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < entry->arguments)
        return usageError(QString::fromLatin1(entry->missing), command->name);
    if (positional.size() > entry->arguments)
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(entry->arguments)),
                          command->name);
    return entry->run({parser, positional, command->name});
}

} // namespace CallsTool
