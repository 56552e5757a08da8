#include "calls_command.h"

#include "calls_file.h"
#include "calls_output.h"
#include "calls_report.h"
#include "calls_text.h"
#include "data_file.h"
#include "locale_time.h"
#include "sync_command.h"
#include "sync_summary.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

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
         QStringLiteral("export [--format csv|json] [-o FILE] [--bom] [--raw]"),
         QStringLiteral("Every call with all eight fields in full, in UTF-8: CSV (RFC 4180, a header\n"
                        "row of the field names, CR LF line ends) or JSON (an array with one object\n"
                        "per call: its position and the eight fields).\n"
                        "A CSV cell that begins with =, +, -, @, TAB or CR would be a formula to a\n"
                        "spreadsheet: it is written quoted with an apostrophe in front ('=1+2), so it\n"
                        "shows as text; --raw writes it as stored. JSON is always as stored."),
         {{{QStringLiteral("format")}, QStringLiteral("FORMAT"), QStringLiteral("csv (the default) or json.")},
          {{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("FILE"),
           QStringLiteral("Write to FILE instead of standard output; FILE appears whole\n"
                          "or not at all, keeping the mode of the file it replaces. A FIFO\n"
                          "or character device (/dev/stdout) is written to directly; a\n"
                          "folder, a socket, a block device or a symbolic link to a file\n"
                          "is refused.")},
          {{QStringLiteral("bom")},
           {},
           QStringLiteral("Begin the CSV with a UTF-8 byte order mark, for spreadsheets\n"
                          "that need it.")},
          {{QStringLiteral("raw")},
           {},
           QStringLiteral("Write CSV cells that look like formulas as stored, without\n"
                          "the apostrophe.")}}},
        {QStringLiteral("summary"),
         QStringLiteral("summary [--database DATABASE]"),
         QStringLiteral("The number of calls per call-taker and per date."),
         {{{QStringLiteral("database")},
           QStringLiteral("DATABASE"),
           QStringLiteral("Count the calls that sync carried into DATABASE, of every desk,\n"
                          "each beside its desk, instead of a data file's.")}}},
        {QStringLiteral("report"),
         QStringLiteral("report -o FILE.html [--from DATE] [--to DATE]"),
         QStringLiteral("One HTML page, self-contained (no script, no other file), that prints on one\n"
                        "A4 page: calls per day, per call-taker, per hour of the day, and the ten\n"
                        "companies that call most, over the whole log or the dates given. Dates are\n"
                        "written as the log stores them, in the locale's short date format."),
         {{{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("FILE"),
           QStringLiteral("Write the page to FILE (required), as export -o does.")},
          {{QStringLiteral("from")}, QStringLiteral("DATE"), QStringLiteral("Only calls on or after DATE.")},
          {{QStringLiteral("to")}, QStringLiteral("DATE"), QStringLiteral("Only calls on or before DATE.")}}},
        {QStringLiteral("sync"),
         QStringLiteral("sync DATABASE [--desk NAME] [--follow]"),
         QStringLiteral("Carries the calls into a database that several desks share: DATABASE is an\n"
                        "SQLite file (made if missing) or a PostgreSQL connection string\n"
                        "(postgresql://... or host=... dbname=...; the password comes from ~/.pgpass,\n"
                        "PGPASSFILE or PGPASSWORD, never from the string). One row per call and desk;\n"
                        "a second run adds nothing, a changed call updates its row, and the calls of\n"
                        "a deleted log stay, marked as no longer in the log. Each run is one\n"
                        "transaction. man dialvane-calls describes the tables."),
         {{{QStringLiteral("desk")},
           QStringLiteral("NAME"),
           QStringLiteral("The desk the calls come from (default: the host name).")},
          {{QStringLiteral("follow")},
           {},
           QStringLiteral("Keep running and carry each change of the data file over as\n"
                          "it happens; wait for a database that does not answer.")}}},
        {QStringLiteral("check"),
         QStringLiteral("check"),
         QStringLiteral("The file's shape, without changing it: length, records, calls, whether the\n"
                        "last record is the blank one, a partial last record, calls holding NUL\n"
                        "bytes; any of the last three is damage. Calls holding other control\n"
                        "characters (TAB, CR and LF are text) are a note, not damage. Exit status 0\n"
                        "when well-formed, 1 when damaged, 2 when the file cannot be read."),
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
           "  2  the data file cannot be read (missing, unreadable, not a regular file, too long)\n"
           "  3  the output cannot be written, or -o names what is never replaced, or sync's\n"
           "     database cannot be opened, reached or written\n"
           "  4  usage: an unknown command, option or argument, or a date report cannot read,\n"
           "     or a connection string that holds a password\n";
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

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a directory");
    if (S_ISBLK(mode))
        return QStringLiteral("is a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket");
    return QStringLiteral("is not a regular file");
}

// Where -o writes. A new name or a regular file is replaced through a
// temporary file beside it, renamed over the name only once every byte is on
// disk: a reader sees the old file or the whole new one, and the new one keeps
// the old one's mode and owner. A FIFO or a character device (/dev/null, a
// terminal) is written to directly, also through a symbolic link such as
// /dev/stdout; nothing else is ever written to or replaced: a folder, a
// socket, a block device, and a symbolic link to a file or to nothing are
// refused, so a link itself is never replaced.
class Destination
{
public:
    explicit Destination(QString path) : m_path(std::move(path)), m_target(QFile::encodeName(m_path)) {}
    Destination(const Destination &) = delete;
    Destination &operator=(const Destination &) = delete;
    ~Destination()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
    }

    int fd() const { return m_fd; }

    // ExitOk, or ExitCannotWrite with the message printed.
    int open()
    {
        struct stat info = {};
        if (::lstat(m_target.constData(), &info) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            return openTemporary(nullptr);
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat target = {};
            if (::stat(m_target.constData(), &target) != 0 || !(S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)))
                return refuse(QStringLiteral("is a symbolic link; give the file it points to"));
            return openDirect();
        }
        if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))
            return openDirect();
        if (!S_ISREG(info.st_mode))
            return refuse(kindOf(info.st_mode));
        return openTemporary(&info);
    }

    // After the last write: the temporary file takes the name. writeError is
    // that of the writes, 0 when they all worked.
    int finish(int writeError)
    {
        int error = writeError;
        if (error == 0 && !m_temporary.isEmpty() && ::fsync(m_fd) != 0)
            error = errno;
        if (error == 0 && !m_temporary.isEmpty())
            keepAttributes();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && error == 0 && !m_temporary.isEmpty())
            error = errno;
        if (error == 0 && !m_temporary.isEmpty()) {
            if (::rename(m_temporary.constData(), m_target.constData()) != 0)
                error = errno;
            else
                m_temporary.clear();
        }
        if (error != 0)
            return fail(error);
        return ExitOk;
    }

private:
    int fail(int error) const
    {
        printError(m_path + QStringLiteral(": cannot write: ") + errorText(error));
        return ExitCannotWrite;
    }
    int refuse(const QString &why) const
    {
        printError(m_path + QStringLiteral(": ") + why + QStringLiteral("; not written"));
        return ExitCannotWrite;
    }

    int openTemporary(const struct stat *old)
    {
        const QFileInfo info(m_path);
        QByteArray temporary =
            QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (m_fd < 0)
            return fail(errno);
        m_temporary = temporary;
        if (old) {
            m_mode = old->st_mode & 0777;
            m_uid = old->st_uid;
            m_gid = old->st_gid;
            m_keepOwner = true;
        } else {
            // mkstemp makes the file private; a new export is an ordinary file.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            m_mode = 0666 & ~mask;
        }
        return ExitOk;
    }

    // Never O_CREAT: a node that went away is not made a regular file here.
    // O_NONBLOCK so a FIFO nobody reads fails at once instead of waiting.
    int openDirect()
    {
        m_fd = ::open(m_target.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            if (errno == ENXIO)
                return refuse(QStringLiteral("is a FIFO that nothing reads"));
            return fail(errno);
        }
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0)
            return fail(errno);
        if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
            return refuse(QStringLiteral("changed while it was opened"));
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(errno);
        return ExitOk;
    }

    // The old file's owner where the user may give it (root, or a group the
    // user is in), and its mode; a failure to keep the owner is no failure.
    void keepAttributes()
    {
        if (m_keepOwner && ::fchown(m_fd, m_uid, m_gid) != 0 && ::fchown(m_fd, static_cast<uid_t>(-1), m_gid) != 0) {
            // The new file stays the user's own, with the old mode.
        }
        ::fchmod(m_fd, m_mode);
    }

    QString m_path;
    QByteArray m_target;
    QByteArray m_temporary; // empty when written directly, or once renamed
    int m_fd = -1;
    mode_t m_mode = 0644;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_keepOwner = false;
};

// Output that a reader may take slowly.
bool mayBeSlow(int fd)
{
    struct stat info = {};
    return ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
}

struct TemporaryOutput
{
    int fd = -1;
    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;
    ~TemporaryOutput()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The waiting output from its start to fd; the errno of the first failure, or 0.
int copyOut(int from, int to)
{
    if (::lseek(from, 0, SEEK_SET) != 0)
        return errno;
    std::unique_ptr<char[]> buffer(new char[std::size_t(1) << 20]);
    for (;;) {
        const ssize_t got = ::read(from, buffer.get(), std::size_t(1) << 20);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        int error = 0;
        if (!writeAll(to, buffer.get(), static_cast<std::size_t>(got), error))
            return error;
    }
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
    const bool sync = name == QLatin1String("sync");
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
        const QString desk = parser.isSet(QStringLiteral("desk")) ? parser.value(QStringLiteral("desk"))
                                                                  : QSysInfo::machineHostName();
        if (desk.isEmpty())
            return usageError(QStringLiteral("the desk needs a name"), name);
        // An empty name would be an SQLite database in memory, gone at exit.
        if (positional.first().isEmpty())
            return usageError(QStringLiteral("the database needs a name"), name);
        return runSync(
            {positional.first(), desk,
             parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : PhoneData::DataFileName,
             parser.isSet(QStringLiteral("follow"))});
    }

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
    }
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
        shown = positional.first().toLongLong(&ok);
        if (!ok || shown < 1)
            return usageError(
                QStringLiteral("\"%1\" is not the number of a call (1, 2, ...)").arg(positional.first()), name);
    }

    std::optional<QDate> from;
    std::optional<QDate> to;
    if (name == QLatin1String("report")) {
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
        if (!writesFile)
            return usageError(QStringLiteral("report needs -o FILE.html"), name);
    }

    const QString path =
        parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : PhoneData::DataFileName;

    // Output goes out as the calls stream by; -o opens its file first, and
    // a failed read leaves it as it was.
    std::unique_ptr<Destination> destination;
    if (writesFile) {
        const QString output = parser.value(QStringLiteral("output"));
        if (sameFile(output, path)) {
            printError(output + QStringLiteral(": is the data file itself; choose another output file"));
            return ExitCannotWrite;
        }
        destination = std::make_unique<Destination>(output);
        const int status = destination->open();
        if (status != ExitOk)
            return status;
    }
    const int outputFd = destination ? destination->fd() : STDOUT_FILENO;
    // A pipe, a terminal or a FIFO may be read slowly (by a pager). What a
    // command writes while it reads the log waits in a deleted temporary file
    // and goes out once the read, and with it the shared lock, is over, so a
    // Submit in the program is not kept waiting for the reader. A table, a
    // summary or a report is written after the read anyway.
    const bool writesWhileReading =
        name == QLatin1String("export")
        || ((name == QLatin1String("list") || name == QLatin1String("search")) && *format == ListFormat::Tsv);
    TemporaryOutput waiting;
    if (writesWhileReading && mayBeSlow(outputFd))
        waiting.fd = openTemporaryFile();
    Writer out(waiting.fd >= 0 ? waiting.fd : outputFd);
    Shape shape;
    // Ends the command: the read's failure, then the output's.
    auto finish = [&](const ReadResult &read, int status = ExitOk) {
        if (!read.ok && !read.stopped) {
            printError(read.error);
            return int(ExitUnreadable);
        }
        out.flush();
        int error = out.error();
        if (error == 0 && waiting.fd >= 0)
            error = copyOut(waiting.fd, outputFd);
        if (destination) {
            const int written = destination->finish(error);
            return written != ExitOk ? written : status;
        }
        if (error != 0) {
            printError(QStringLiteral("standard output: ") + errorText(error));
            return int(ExitCannotWrite);
        }
        return status;
    };
    // A visitor's answer: stop reading once the output cannot be written.
    auto writing = [&out] { return !out.failed(); };

    if (name == QLatin1String("list") || name == QLatin1String("search")) {
        std::optional<Matcher> matcher;
        if (name == QLatin1String("search"))
            matcher.emplace(positional.first());
        // The table's columns are as wide as their widest cell: the rows wait
        // in a spool until the read has seen them all. Without a spool a
        // second read prints them, of the calls the first one matched.
        std::vector<bool> matched;
        ListWidths widths;
        std::optional<ListSpool> spool;
        if (*format == ListFormat::Table)
            spool.emplace();
        std::int64_t found = 0;
        if (*format == ListFormat::Table || matcher) {
            const ReadResult first = readCalls(
                path,
                [&](const char *record, std::int64_t position) {
                    const bool hit = !matcher || matcher->matchesCall(record, field);
                    if (matcher)
                        matched.push_back(hit);
                    if (hit) {
                        ++found;
                        if (*format == ListFormat::Table) {
                            if (spool->ok())
                                spool->add(record, position, widths);
                            else
                                widths.add(record, position);
                        } else
                            writeListRow(out, record, position, ListFormat::Tsv);
                    }
                    return writing();
                },
                shape);
            if (!first.ok || *format == ListFormat::Tsv)
                return finish(first, matcher && found == 0 ? ExitNotFound : ExitOk);
            if (found == 0)
                return finish(first, matcher ? ExitNotFound : ExitOk);
            writeListHeader(out, widths);
            if (spool && spool->ok()) {
                if (!spool->writeRows(out, widths)) {
                    printError(QStringLiteral("the temporary file of the table: ") + errorText(errno));
                    return ExitCannotWrite;
                }
                return finish(first);
            }
        }
        // The second pass shows the calls the first one saw, and no others
        // should the file have grown in between.
        const std::int64_t seen = shape.calls;
        const ReadResult second = readCalls(
            path,
            [&](const char *record, std::int64_t position) {
                if (*format == ListFormat::Table && position > seen)
                    return false;
                if (!matcher || matched[static_cast<std::size_t>(position - 1)])
                    writeListRow(out, record, position, *format, &widths);
                return writing();
            },
            shape);
        ReadResult result = second;
        if (second.stopped && !out.failed())
            result.ok = true;
        return finish(result);
    }
    if (name == QLatin1String("show")) {
        QByteArray shownRecord;
        const ReadResult read = readCalls(
            path,
            [&](const char *record, std::int64_t position) {
                if (position == shown)
                    shownRecord = QByteArray(record, PhoneData::RecordLength);
                return true;
            },
            shape);
        if (read.ok && shownRecord.isEmpty()) {
            printError(QStringLiteral("%1: no call %2; the file holds %3")
                           .arg(path)
                           .arg(shown)
                           .arg(shape.calls == 1 ? QStringLiteral("1 call")
                                                 : QStringLiteral("%1 calls").arg(shape.calls)));
            return ExitNotFound;
        }
        if (read.ok)
            out.put(showCall(shownRecord.constData(), shown, shape.calls));
        return finish(read);
    }
    if (name == QLatin1String("summary")) {
        Summary summary;
        const ReadResult read = readCalls(
            path,
            [&](const char *record, std::int64_t) {
                summary.add(record);
                return true;
            },
            shape);
        if (read.ok)
            out.put(summary.text(shape.calls));
        return finish(read);
    }
    if (name == QLatin1String("check")) {
        Check check;
        const ReadResult read = readCalls(
            path,
            [&](const char *record, std::int64_t position) {
                check.add(record, position);
                return true;
            },
            shape);
        if (!read.ok)
            return finish(read);
        const Check::Report report = check.report(shape);
        out.put(report.text);
        return finish(read, report.wellFormed ? ExitOk : ExitNotFound);
    }
    if (name == QLatin1String("report")) {
        Report report(from, to);
        const ReadResult read = readCalls(
            path,
            [&](const char *record, std::int64_t) {
                report.add(record);
                return true;
            },
            shape);
        if (read.ok)
            out.put(report.html(shape));
        return finish(read);
    }

    // export
    const bool raw = parser.isSet(QStringLiteral("raw"));
    if (!json)
        writeCsvHeader(out, parser.isSet(QStringLiteral("bom")));
    bool none = true;
    const ReadResult read = readCalls(
        path,
        [&](const char *record, std::int64_t position) {
            if (json)
                writeJsonCall(out, record, position, none);
            else
                writeCsvRow(out, record, raw);
            none = false;
            return writing();
        },
        shape);
    if (json && read.ok)
        writeJsonEnd(out, !none);
    return finish(read);
}

} // namespace CallsTool
