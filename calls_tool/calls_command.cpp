#include "calls_command.h"

#include "calls_file.h"
#include "calls_text.h"
#include "data_file.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CallsTool {

namespace {

const QString Program = QStringLiteral("dialvane-calls");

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

const QList<OptionHelp> &commonOptions()
{
    static const QList<OptionHelp> options{
        {{QStringLiteral("file")},
         QStringLiteral("PATH"),
         QStringLiteral("Read this data file instead of PrevCallers.dat in the\n"
                        "working folder.")},
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("Show this help and exit.")},
        {{QStringLiteral("version")}, {}, QStringLiteral("Show the version and exit.")},
    };
    return options;
}

const QList<Command> &commands()
{
    static const QList<Command> list{
        {QStringLiteral("list"),
         QStringLiteral("list [--format table|tsv]"),
         QStringLiteral("One line per stored call: position, date, time, company, caller, taken by."),
         {{{QStringLiteral("format")},
           QStringLiteral("FORMAT"),
           QStringLiteral("table (aligned columns under a header, the default) or\n"
                          "tsv (tab-separated, no header).")}}},
        {QStringLiteral("show"),
         QStringLiteral("show N"),
         QStringLiteral("Every field of call N, a multi-line field as lines under each other."),
         {}},
        {QStringLiteral("search"),
         QStringLiteral("search TEXT [--field NAME] [--format table|tsv]"),
         QStringLiteral("The calls where TEXT occurs in any field, or in field NAME, ignoring case,\n"
                        "listed as list prints them. Exit status 1 when nothing matches."),
         {{{QStringLiteral("field")},
           QStringLiteral("NAME"),
           QStringLiteral("Search only this field: Company, Caller, CallTime, CallDate, Problem,\n"
                          "Response, Action or TakenBy (any case).")},
          {{QStringLiteral("format")}, QStringLiteral("FORMAT"), QStringLiteral("table (the default) or tsv.")}}},
        {QStringLiteral("export"),
         QStringLiteral("export [--format csv|json] [-o FILE] [--bom]"),
         QStringLiteral("Every call with all eight fields in full, in UTF-8: CSV (RFC 4180, a header\n"
                        "row of the field names, CR LF line ends) or JSON (an array with one object\n"
                        "per call: its position and the eight fields)."),
         {{{QStringLiteral("format")}, QStringLiteral("FORMAT"), QStringLiteral("csv (the default) or json.")},
          {{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("FILE"),
           QStringLiteral("Write to FILE instead of standard output; FILE appears whole\n"
                          "or not at all.")},
          {{QStringLiteral("bom")},
           {},
           QStringLiteral("Begin the CSV with a UTF-8 byte order mark, for spreadsheets\n"
                          "that need it.")}}},
        {QStringLiteral("summary"),
         QStringLiteral("summary"),
         QStringLiteral("The number of calls per call-taker and per date."),
         {}},
        {QStringLiteral("check"),
         QStringLiteral("check"),
         QStringLiteral("The file's shape, without changing it: length, records, calls, whether the\n"
                        "last record is the blank one, a partial last record, calls holding NUL or\n"
                        "control bytes. Exit status 0 when well-formed, 1 when damaged, 2 when the\n"
                        "file cannot be read."),
         {}},
    };
    return list;
}

const Command *findCommand(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

const char *exitStatusHelp()
{
    return "Exit status:\n"
           "  0  success\n"
           "  1  search matched nothing, show has no such call, check found the file damaged\n"
           "  2  the data file cannot be read (missing, unreadable, too long)\n"
           "  3  the output cannot be written\n"
           "  4  usage: an unknown command, option or argument\n";
}

QString optionsHelp(const QList<OptionHelp> &options)
{
    QStringList lefts;
    int width = 0;
    for (const OptionHelp &option : options) {
        QStringList names;
        for (const QString &name : option.names)
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString left = names.join(QStringLiteral(", "));
        if (!option.valueName.isEmpty())
            left += QLatin1Char(' ') + option.valueName;
        width = std::max(width, static_cast<int>(left.size()));
        lefts.append(left);
    }
    QString out;
    for (qsizetype i = 0; i < options.size(); ++i) {
        QString description = options[i].description;
        description.replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(width + 4, QLatin1Char(' ')));
        out += QStringLiteral("  ") + lefts[i].leftJustified(width) + QStringLiteral("  ") + description
               + QLatin1Char('\n');
    }
    return out;
}

QString generalHelp()
{
    QString out = QStringLiteral("Usage: %1 COMMAND [options]\n\n"
                                 "Reads the calls that Dialvane stored in PrevCallers.dat (in the working\n"
                                 "folder, or the file given by --file) and never writes to it.\n\n"
                                 "Commands:\n")
                      .arg(Program);
    for (const Command &command : commands())
        out += QStringLiteral("  %1\n").arg(command.synopsis);
    out += QStringLiteral("\nOptions of every command:\n") + optionsHelp(commonOptions());
    out += QStringLiteral("\n%1 COMMAND --help describes one command.\n\n").arg(Program);
    return out + QString::fromLatin1(exitStatusHelp());
}

QString commandHelp(const Command &command)
{
    QString out = QStringLiteral("Usage: %1 %2 [--file PATH]\n\n%3\n\nOptions:\n")
                      .arg(Program, command.synopsis, command.description);
    out += optionsHelp(command.options + commonOptions());
    return out + QLatin1Char('\n') + QString::fromLatin1(exitStatusHelp());
}

QString versionText()
{
    return QStringLiteral("%1 %2\n").arg(Program, QStringLiteral(DIALVANE_VERSION));
}

bool writeAll(int fd, const char *data, std::size_t size, int &error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

QString errorText(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

void printError(const QString &message)
{
    const QByteArray line = (Program + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8();
    int error = 0;
    writeAll(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size()), error);
}

int usageError(const QString &message, const QString &command = QString())
{
    const QString hint = command.isEmpty() ? Program : Program + QLatin1Char(' ') + command;
    printError(QStringLiteral("%1 (see %2 --help)").arg(message, hint));
    return ExitUsage;
}

int writeStandardOutput(const QByteArray &bytes)
{
    int error = 0;
    if (!writeAll(STDOUT_FILENO, bytes.constData(), static_cast<std::size_t>(bytes.size()), error)) {
        printError(QStringLiteral("standard output: ") + errorText(error));
        return ExitCannotWrite;
    }
    return ExitOk;
}

// Through a temporary file beside the target, renamed over it only once every
// byte is on disk: a reader sees the old file or the whole new one.
int writeOutputFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary =
        QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        printError(path + QStringLiteral(": cannot write: ") + errorText(errno));
        return ExitCannotWrite;
    }
    int error = 0;
    bool ok = writeAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), error);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (ok) {
        // mkstemp makes the file private; an export is an ordinary file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        printError(path + QStringLiteral(": cannot write: ") + errorText(error));
        return ExitCannotWrite;
    }
    return ExitOk;
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
           && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

std::optional<ListFormat> listFormat(const QString &name)
{
    if (name == QLatin1String("table"))
        return ListFormat::Table;
    if (name == QLatin1String("tsv"))
        return ListFormat::Tsv;
    return std::nullopt;
}

} // namespace

int run(const QStringList &arguments)
{
    // The command is the first argument that is neither an option nor the
    // value of --file, so "--file PATH list" works as well as "list --file PATH".
    QStringList rest = arguments.mid(1);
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
    const Command *command = findCommand(first);
    if (!command)
        return usageError(QStringLiteral("unknown command \"%1\"").arg(first));

    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionHelp &option : command->options + commonOptions()) {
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
        return usageError(message, command->name);
    }
    if (parser.isSet(QStringLiteral("help")))
        return writeStandardOutput(commandHelp(*command).toUtf8());
    if (parser.isSet(QStringLiteral("version")))
        return writeStandardOutput(versionText().toUtf8());

    const QString name = command->name;
    const QStringList positional = parser.positionalArguments();
    const qsizetype wanted = (name == QLatin1String("show") || name == QLatin1String("search")) ? 1 : 0;
    if (positional.size() < wanted)
        return usageError(name == QLatin1String("show") ? QStringLiteral("show needs the number of a call")
                                                        : QStringLiteral("search needs the text to look for"),
                          name);
    if (positional.size() > wanted)
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(wanted)), name);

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
    if (name == QLatin1String("export")) {
        const QString value =
            parser.isSet(QStringLiteral("format")) ? parser.value(QStringLiteral("format")) : QStringLiteral("csv");
        if (value != QLatin1String("csv") && value != QLatin1String("json"))
            return usageError(QStringLiteral("unknown format \"%1\"; use csv or json").arg(value), name);
        json = value == QLatin1String("json");
        if (json && parser.isSet(QStringLiteral("bom")))
            return usageError(QStringLiteral("--bom is for CSV only"), name);
        if (parser.isSet(QStringLiteral("output")) && parser.value(QStringLiteral("output")).isEmpty())
            return usageError(QStringLiteral("-o needs a file name"), name);
    }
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
        shown = positional.first().toLongLong(&ok);
        if (!ok || shown < 1)
            return usageError(
                QStringLiteral("\"%1\" is not the number of a call (1, 2, ...)").arg(positional.first()), name);
    }

    const QString path =
        parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : PhoneData::DataFileName;
    CallsFile file;
    const LoadResult loaded = load(path, file);
    if (!loaded.ok) {
        printError(loaded.error);
        return ExitUnreadable;
    }

    if (name == QLatin1String("list"))
        return writeStandardOutput(listCalls(file, allCalls(file), *format));
    if (name == QLatin1String("search")) {
        const std::vector<std::int64_t> found = searchCalls(file, positional.first(), field);
        if (found.empty())
            return ExitNotFound;
        return writeStandardOutput(listCalls(file, found, *format));
    }
    if (name == QLatin1String("show")) {
        if (shown > file.calls) {
            printError(
                QStringLiteral("%1: no call %2; the file holds %3")
                    .arg(path)
                    .arg(shown)
                    .arg(file.calls == 1 ? QStringLiteral("1 call") : QStringLiteral("%1 calls").arg(file.calls)));
            return ExitNotFound;
        }
        return writeStandardOutput(showCall(file, shown));
    }
    if (name == QLatin1String("summary"))
        return writeStandardOutput(summary(file));
    if (name == QLatin1String("check")) {
        const CheckReport report = check(file);
        const int status = writeStandardOutput(report.text);
        if (status != ExitOk)
            return status;
        return report.wellFormed ? ExitOk : ExitNotFound;
    }

    // export
    const QByteArray bytes = json ? exportJson(file) : exportCsv(file, parser.isSet(QStringLiteral("bom")));
    if (!parser.isSet(QStringLiteral("output")))
        return writeStandardOutput(bytes);
    const QString output = parser.value(QStringLiteral("output"));
    if (sameFile(output, path)) {
        printError(output + QStringLiteral(": is the data file itself; choose another output file"));
        return ExitCannotWrite;
    }
    return writeOutputFile(output, bytes);
}

} // namespace CallsTool
