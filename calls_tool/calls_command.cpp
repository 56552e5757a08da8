// SPDX-License-Identifier: MIT
// dialvane-calls' command line: finds the command, parses and checks its
// options, and hands it to its reader with the output opened.
#include "calls_command.h"

#include "calls_console.h"
#include "calls_destination.h"
#include "calls_help.h"
#include "calls_report.h"
#include "calls_runners.h"
#include "data_file.h"
#include "locale_time.h"
#include "sync_command.h"
#include "sync_summary.h"

#include <QCommandLineParser>
#include <QSysInfo>

#include <ctime>

namespace CallsTool {

namespace {

// Matches the exact lower-case name; nothing comes back for any other, which readRequest turns
// into a usage error.
std::optional<ListFormat> listFormat(const QString &name)
{
    if (name == QLatin1String("table"))
        return ListFormat::Table;
    if (name == QLatin1String("tsv"))
        return ListFormat::Tsv;
    return std::nullopt;
}

// The command is the first argument that is neither an option nor the
// value of --file, so "--file PATH list" works as well as "list --file PATH".
// Takes it out of rest; a status when the command line ends here.
std::optional<int> takeCommand(QStringList &rest, const Command *&command)
{
    // Walks over the leading options by index and leaves them in rest for the parser. With "--file
    // PATH list", at goes from 0 to 2, "list" is taken out, and "--file PATH" remains.
    qsizetype at = 0;
    while (at < rest.size() && rest.at(at).startsWith(QLatin1Char('-'))) {
        const QString &option = rest.at(at);
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return writeStandardOutput(generalHelp().toUtf8());
        if (option == QLatin1String("--version"))
            return writeStandardOutput(versionText().toUtf8());
        // Which options exist, and which of them take a value, depends on the command, still
        // unknown here. So only --file, with its value apart or after "=", may come first.
        if (option != QLatin1String("--file") && !option.startsWith(QLatin1String("--file=")))
            return usageError(QStringLiteral("unknown option %1 before the command").arg(option));
        at += option == QLatin1String("--file") ? 2 : 1;
    }
    // A last "--file" without its value moves at past the end (2 in a list of one), so this has to
    // be >= and not ==.
    if (at >= rest.size())
        return usageError(QStringLiteral("no command given"));
    // Taken out so that the parser does not count the command's name among the positional
    // arguments.
    const QString first = rest.takeAt(at);
    command = findCommand(first);
    if (!command)
        return usageError(QStringLiteral("unknown command \"%1\"").arg(first));
    // No status means that command points to a known command; run dereferences it on that promise.
    return std::nullopt;
}

// A status when the options do not parse or ask for help or the version.
std::optional<int> parseOptions(QCommandLineParser &parser, const Command &command, const QStringList &arguments,
                                const QStringList &rest)
{
    // Options may also follow the arguments, as in "show 5 --file PATH".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionHelp &option : command.options + commonOptions()) {
        if (option.valueName.isEmpty())
            parser.addOption(QCommandLineOption(option.names, option.description));
        else
            parser.addOption(QCommandLineOption(option.names, option.description, option.valueName));
    }
    // The parser skips the first entry as the program's name. run has cut that from rest, so it is
    // put back here; otherwise the first real argument would be lost.
    QStringList toParse{arguments.first()};
    toParse += rest;
    if (!parser.parse(toParse)) {
        // Fits Qt's sentence to the style of the other usage errors: the full stop at the end goes
        // and the first letter becomes lower case.
        QString message = parser.errorText();
        if (message.endsWith(QLatin1Char('.')))
            message.chop(1);
        if (!message.isEmpty())
            message[0] = message.at(0).toLower();
        return usageError(message, command.name);
    }
    // Asked before the arguments are counted, so "show --help" works without a number. Options
    // that do not parse are still reported first.
    if (parser.isSet(QStringLiteral("help")))
        return writeStandardOutput(commandHelp(command).toUtf8());
    if (parser.isSet(QStringLiteral("version")))
        return writeStandardOutput(versionText().toUtf8());
    return std::nullopt;
}

// The number of arguments, then the commands that read no data file
// themselves: summary --database and sync.
std::optional<int> runWithoutDataFile(const QCommandLineParser &parser, const QString &name,
                                      const QStringList &positional)
{
    const bool sync = name == QLatin1String("sync");
    // One argument for show, search and sync, none for the others. Past the size test,
    // positional.at(wanted) is the first one too many: "2" in "show 1 2", "x" in "list x".
    const qsizetype wanted = (name == QLatin1String("show") || name == QLatin1String("search") || sync) ? 1 : 0;
    if (positional.size() < wanted)
        return usageError(name == QLatin1String("show") ? QStringLiteral("show needs the number of a call")
                          : sync                        ? QStringLiteral("sync needs the database")
                                                        : QStringLiteral("search needs the text to look for"),
                          name);
    if (positional.size() > wanted)
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(wanted)), name);
    if (name == QLatin1String("summary") && parser.isSet(QStringLiteral("database"))) {
        if (parser.isSet(QStringLiteral("file")))
            return usageError(QStringLiteral("--database and --file: choose one"), name);
        return databaseSummary(parser.value(QStringLiteral("database")));
    }
    if (sync) {
        // The host name stands in only when --desk is absent. An empty --desk is kept as given and
        // refused below, as is an empty host name.
        const QString desk = parser.isSet(QStringLiteral("desk")) ? parser.value(QStringLiteral("desk"))
                                                                  : QSysInfo::machineHostName();
        if (desk.isEmpty())
            return usageError(QStringLiteral("the desk needs a name"), name);
        // An empty name would be an SQLite database in memory, gone at exit.
        if (positional.first().isEmpty())
            return usageError(QStringLiteral("the database needs a name"), name);
        // Whatever runSync returns ends the command line, so readRequest never sees sync.
        return runSync(
            {positional.first(), desk,
             parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : PhoneData::DataFileName,
             parser.isSet(QStringLiteral("follow"))});
    }
    return std::nullopt;
}

// The options of a command that reads the data file, checked into request;
// a status when one is wrong.
std::optional<int> readRequest(const QCommandLineParser &parser, const QStringList &positional, Request &request)
{
    const QString &name = request.name;
    // Starts as Table so that commands without a list format still hold a value; the dereference
    // into request.format at the end relies on it. It is empty only after an unknown name, which
    // returns at once.
    std::optional<ListFormat> format = ListFormat::Table;
    bool json = false;
    if (name == QLatin1String("list") || name == QLatin1String("search")) {
        if (parser.isSet(QStringLiteral("format")))
            format = listFormat(parser.value(QStringLiteral("format")));
        if (!format)
            return usageError(
                QStringLiteral("unknown format \"%1\"; use table or tsv").arg(parser.value(QStringLiteral("format"))),
                name);
    }
    // export has its own set of formats, kept in json rather than in ListFormat, so its
    // request.format stays Table.
    if (name == QLatin1String("export")) {
        const QString value =
            parser.isSet(QStringLiteral("format")) ? parser.value(QStringLiteral("format")) : QStringLiteral("csv");
        if (value != QLatin1String("csv") && value != QLatin1String("json"))
            return usageError(QStringLiteral("unknown format \"%1\"; use csv or json").arg(value), name);
        json = value == QLatin1String("json");
        if (json && parser.isSet(QStringLiteral("bom")))
            return usageError(QStringLiteral("--bom is for CSV only"), name);
    }
    // The name is tested before the option because the parser knows only the options added for
    // this command, and Qt prints a warning when asked about another.
    const bool writesFile = (name == QLatin1String("export") || name == QLatin1String("report"))
                            && parser.isSet(QStringLiteral("output"));
    if (writesFile && parser.value(QStringLiteral("output")).isEmpty())
        return usageError(QStringLiteral("-o needs a file name"), name);
    std::optional<PhoneData::Field> field;
    if (name == QLatin1String("search") && parser.isSet(QStringLiteral("field"))) {
        field = fieldFromName(parser.value(QStringLiteral("field")));
        if (!field)
            return usageError(QStringLiteral("unknown field \"%1\"; the fields are Company, Caller, CallTime, "
                                             "CallDate, Problem, Response, Action and TakenBy")
                                  .arg(parser.value(QStringLiteral("field"))),
                              name);
    }
    std::int64_t shown = 0;
    if (name == QLatin1String("show")) {
        bool ok = false;
        // ok turns false for text that is not a whole decimal number and for one too large for 64
        // bits. "0" and "-3" do parse, so the range needs its own test. first() is valid because
        // runWithoutDataFile has already demanded one argument.
        shown = positional.first().toLongLong(&ok);
        if (!ok || shown < 1)
            return usageError(
                QStringLiteral("\"%1\" is not the number of a call (1, 2, ...)").arg(positional.first()), name);
    }

    // A bound that is not given stays empty, which is distinct from any date.
    std::optional<QDate> from;
    std::optional<QDate> to;
    if (name == QLatin1String("report")) {
        // Both bounds pass the same check, and the option's name picks the variable that receives
        // the date. The error shows today's date in the short form as its example.
        for (const QString &option : {QStringLiteral("from"), QStringLiteral("to")}) {
            if (!parser.isSet(option))
                continue;
            const std::optional<QDate> date = readDate(parser.value(option));
            if (!date)
                return usageError(QStringLiteral("--%1 \"%2\" is not a date as the log stores it (such as %3)")
                                      .arg(option, parser.value(option), LocaleTime::shortDate(std::time(nullptr))),
                                  name);
            (option == QLatin1String("from") ? from : to) = date;
        }
        // This holds for report --database as well, since run looks at that option only after this
        // function has succeeded.
        if (!writesFile)
            return usageError(QStringLiteral("report needs -o FILE.html"), name);
    }

    const QString path =
        parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : PhoneData::DataFileName;
    // request is filled only from here on, once every check has passed; a usage error leaves it
    // with nothing but its name.
    request.path = path;
    if (writesFile)
        request.output = parser.value(QStringLiteral("output"));
    if (name == QLatin1String("search"))
        request.text = positional.first();
    request.field = field;
    request.format = *format;
    request.shown = shown;
    request.from = from;
    request.to = to;
    request.json = json;
    if (name == QLatin1String("export")) {
        request.byteOrderMark = parser.isSet(QStringLiteral("bom"));
        request.raw = parser.isSet(QStringLiteral("raw"));
    }
    return std::nullopt;
}

} // namespace

int run(const QStringList &arguments)
{
    // Drops the program's name; arguments itself stays whole because parseOptions needs that first
    // entry again.
    QStringList rest = arguments.mid(1);
    const Command *command = nullptr;
    // The test asks whether there is a status, not whether it is non-zero: help that was printed
    // successfully also ends the run here. Each later step relies on the one before having
    // returned none.
    if (const std::optional<int> status = takeCommand(rest, command))
        return *status;
    QCommandLineParser parser;
    if (const std::optional<int> status = parseOptions(parser, *command, arguments, rest))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (const std::optional<int> status = runWithoutDataFile(parser, command->name, positional))
        return *status;
    Request request;
    request.name = command->name;
    if (const std::optional<int> status = readRequest(parser, positional, request))
        return *status;
    // Comes after readRequest, unlike summary --database, because the dates and the output name
    // have to be checked first. The path in request is not used on this way.
    if (request.name == QLatin1String("report") && parser.isSet(QStringLiteral("database"))) {
        if (parser.isSet(QStringLiteral("file")))
            return usageError(QStringLiteral("--database and --file: choose one"), request.name);
        return databaseReport(parser.value(QStringLiteral("database")), request.output, request.from, request.to);
    }

    // Output goes out as the calls stream by; -o opens its file first, and
    // a failed read leaves it as it was.
    const QString &name = request.name;
    // True for export in either format and for list and search as TSV. A table from list or
    // search, and every other command, gives false.
    const bool writesWhileReading =
        name == QLatin1String("export")
        || ((name == QLatin1String("list") || name == QLatin1String("search")) && request.format == ListFormat::Tsv);
    CommandOutput output;
    // Opened only after all options have passed, so a usage error never touches the output file.
    // If opening fails, its status is returned and no call is read.
    const int opened = output.open(request.output, request.path, writesWhileReading);
    if (opened != ExitOk)
        return opened;
    return runRequest(request, output);
}

} // namespace CallsTool
