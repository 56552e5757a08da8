// SPDX-License-Identifier: MIT
// The command table of dialvane-calls and the help texts made from it.
#include "cli/help.h"

#include "cli/console.h"

#include <algorithm>

namespace CallsTool {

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

namespace {

// The commands that print the calls themselves, in the order --help lists them.
QList<Command> printingCommands()
{
    return {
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
                          "or character device is written to directly, and /dev/stdout,\n"
                          "/dev/stderr and /dev/fd/N are that descriptor, whatever it is\n"
                          "open to; a folder, a socket, a block device or a symbolic link\n"
                          "to a file is refused.")},
          {{QStringLiteral("bom")},
           {},
           QStringLiteral("Begin the CSV with a UTF-8 byte order mark, for spreadsheets\n"
                          "that need it.")},
          {{QStringLiteral("raw")},
           {},
           QStringLiteral("Write CSV cells that look like formulas as stored, without\n"
                          "the apostrophe.")}}},
    };
}

// The options of the figures that summary and report both make.
OptionHelp repeatDaysOption()
{
    return {{QStringLiteral("repeat-days")},
            QStringLiteral("N"),
            QStringLiteral("A call is a call back when its caller called in the N days\n"
                           "before it (default 7).")};
}
// ending closes the description: report's says what the words are left out beside.
OptionHelp commonWordsOption(const QString &ending)
{
    return {{QStringLiteral("common-words")},
            QStringLiteral("FILE"),
            QStringLiteral("More words to leave out of the words of Problem and\n"
                           "Action, one a line")
                + ending};
}

// The commands that count the calls.
QList<Command> countingCommands()
{
    return {
        {QStringLiteral("summary"),
         QStringLiteral("summary [--format text|json] [--repeat-days N] [--common-words FILE]\n"
                        "       [--database DATABASE]"),
         QStringLiteral("The number of calls per call-taker and per date, then the report's figures:\n"
                        "calls back, the words of Problem and Action, calls by weekday and hour, and\n"
                        "the change of the log's last 30 days on the 30 before."),
         {{{QStringLiteral("format")},
           QStringLiteral("FORMAT"),
           QStringLiteral("text (the default) or json: one JSON object.")},
          repeatDaysOption(),
          commonWordsOption(QStringLiteral(".")),
          {{QStringLiteral("database")},
           QStringLiteral("DATABASE"),
           QStringLiteral("Count the calls that sync carried into DATABASE, of every desk,\n"
                          "each beside its desk, instead of a data file's.")}}},
        {QStringLiteral("report"),
         QStringLiteral("report -o FILE.html [--from DATE] [--to DATE] [--repeat-days N]\n"
                        "       [--common-words FILE] [--database DATABASE]"),
         QStringLiteral("One HTML page, self-contained (no script, no other file), that prints on at\n"
                        "most two A4 pages: calls per day, per call-taker, per hour of the day, the ten\n"
                        "companies that call most, the week's shape, the calls back, the words of\n"
                        "Problem and Action, and the change since the period before, over the whole\n"
                        "log or the dates given. Dates are written as the log stores them, in the\n"
                        "locale's short date format."),
         {{{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("FILE"),
           QStringLiteral("Write the page to FILE (required), as export -o does.")},
          {{QStringLiteral("from")}, QStringLiteral("DATE"), QStringLiteral("Only calls on or after DATE.")},
          {{QStringLiteral("to")}, QStringLiteral("DATE"), QStringLiteral("Only calls on or before DATE.")},
          repeatDaysOption(),
          commonWordsOption(QStringLiteral(", beside the built-in common words.")),
          {{QStringLiteral("database")},
           QStringLiteral("DATABASE"),
           QStringLiteral("Chart the calls that sync carried into DATABASE, of\n"
                          "every desk, with the calls per desk, instead of a data\n"
                          "file's. Every call the database holds counts, those no\n"
                          "longer in their desk's log too.")}}},
    };
}

// The commands that carry the calls into a team's database, and the check.
QList<Command> otherCommands()
{
    return {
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
                          "it happens; try again while the database does not answer; end\n"
                          "when it refuses for good (status 3) or the file's folder goes\n"
                          "(status 2).")}}},
        {QStringLiteral("setup"),
         QStringLiteral("setup DATABASE [--desk NAME --role ROLE]... [--reader ROLE]..."),
         QStringLiteral("For the database's owner, once and again after an upgrade: makes sync's\n"
                        "tables or brings them to this release's version, keeping every call, and says\n"
                        "what it did. On PostgreSQL it also keeps which role writes which desk and\n"
                        "which roles read every desk, and grants each only that, held by row\n"
                        "policies; run again, it adds to those lists. Refused to any other role. A\n"
                        "sync into an SQLite file makes its tables itself."),
         {{{QStringLiteral("desk")},
           QStringLiteral("NAME"),
           QStringLiteral("A desk whose calls the next --role's role may sync\n"
                          "(and no other role).")},
          {{QStringLiteral("role")}, QStringLiteral("ROLE"), QStringLiteral("The role of the --desk before it.")},
          {{QStringLiteral("reader")},
           QStringLiteral("ROLE"),
           QStringLiteral("A role that may read every desk's calls, for summary and\n"
                          "report --database (a desk lead).")}}},
        {QStringLiteral("check"),
         QStringLiteral("check"),
         QStringLiteral("The file's shape, without changing it: length, records, calls, whether the\n"
                        "last record is the blank one, a partial last record, calls holding NUL\n"
                        "bytes; any of the last three is damage. Calls holding other control\n"
                        "characters (TAB, CR and LF are text) are a note, not damage. Exit status 0\n"
                        "when well-formed, 1 when damaged, 2 when the file cannot be read."),
         {}},
    };
}

const QList<Command> &commands()
{
    static const QList<Command> list = printingCommands() + countingCommands() + otherCommands();
    return list;
}

const char *exitStatusHelp()
{
    return "Exit status:\n"
           "  0  success\n"
           "  1  search matched nothing, show has no such call, check found the file damaged\n"
           "  2  the data file cannot be read (missing, unreadable, not a regular file, too long),\n"
           "     or the database of summary or report --database; or sync --follow lost its folder\n"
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

} // namespace

const Command *findCommand(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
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

} // namespace CallsTool
