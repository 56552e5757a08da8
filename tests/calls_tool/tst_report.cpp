// SPDX-License-Identifier: MIT
// dialvane-calls report and summary: what the figures say of small logs whose
// answers are known.
#include "as_nobody.h"
#include "commands/summary.h"
#include "files.h"
#include "format/date_form.h"
#include "format/report_feeder.h"
#include "format/report_page.h"
#include "tool_run.h"
#include "working_directory.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using TestSupport::callRecord;
using TestSupport::Run;
using TestSupport::runTool;
using TestSupport::writeFileBytes;

namespace {

const QByteArray Blank(830, ' ');

// LC_TIME for the scope of a test, as a user's locale sets it.
class TimeLocale
{
public:
    explicit TimeLocale(const char *name) : m_old(std::setlocale(LC_TIME, nullptr))
    {
        m_ok = std::setlocale(LC_TIME, name) != nullptr;
    }
    ~TimeLocale() { std::setlocale(LC_TIME, m_old.c_str()); }
    TimeLocale(const TimeLocale &) = delete;
    TimeLocale &operator=(const TimeLocale &) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

// Company, caller, time, date, problem, action, taken by.
QByteArray call(const QByteArray &company, const QByteArray &caller, const QByteArray &time, const QByteArray &date,
                const QByteArray &problem = {}, const QByteArray &action = {}, const QByteArray &takenBy = "Jo")
{
    return callRecord({company, caller, time, date, problem, QByteArray(), action, takenBy});
}

// The page of the calls as report writes it from a log.
QByteArray pageOf(const QList<QByteArray> &calls, std::optional<QDate> from = {}, std::optional<QDate> to = {},
                  int repeatDays = 7, const QString &commonWords = {})
{
    CallsTool::Report report(from, to, CallsTool::Report::Source::DataFile, repeatDays);
    QString error;
    if (!commonWords.isEmpty() && !report.addCommonWords(commonWords, error))
        qFatal("%s", qPrintable(error));
    for (const QByteArray &record : calls)
        report.seeDate(record.constData());
    report.settleDates();
    std::int64_t position = 0;
    for (const QByteArray &record : calls)
        report.add(record.constData(), ++position);
    CallsTool::Shape shape;
    shape.path = QStringLiteral("PrevCallers.dat");
    shape.calls = calls.size();
    return report.html(shape);
}

// The page and the summary's counts of the calls fed to report in runs of
// `run` calls on as many threads as there are runs, started from the last
// run back, so that the shards of the callers wait for earlier runs.
QByteArray pageInRuns(const QList<QByteArray> &calls, std::size_t run, std::size_t shards,
                      std::optional<QDate> from, std::optional<QDate> to)
{
    CallsTool::Report report(from, to);
    for (const QByteArray &record : calls)
        report.seeDate(record.constData());
    report.settleDates();
    CallsTool::Summary summary;
    CallsTool::ReportFeeder feeder(report, &summary, shards);
    const QByteArray records = calls.join();
    const std::size_t total = static_cast<std::size_t>(calls.size());
    std::vector<std::thread> threads;
    std::atomic<bool> added{true};
    for (std::size_t begin = 0; begin < total; begin += run) {
        // From the end of the log towards its start.
        const std::size_t at = total - std::min(total, begin + run);
        const std::size_t count = total - begin - at;
        const auto feed = [&feeder, &records, &added, at, count] {
            if (!feeder.add(records.constData() + at * 830, count, static_cast<std::int64_t>(at) + 1))
                added = false;
        };
        threads.emplace_back(feed);
    }
    for (std::thread &thread : threads)
        thread.join();
    if (!added)
        return "a run was refused";
    feeder.finish();
    CallsTool::Shape shape;
    shape.path = QStringLiteral("PrevCallers.dat");
    shape.calls = calls.size();
    return report.html(shape) + summary.text(calls.size());
}

QProcessEnvironment environmentWith(const QString &locale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    return environment;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void dateFormOfTheLog_data();
    void dateFormOfTheLog();
    void foreignDatesMakeAChart();
    void unreadableDatesAreCountedAndTold();
    void reversedRangeIsAUsageError();
    void cutTimesAreReadOrUnknown();
    void tiesAreMarkedAlike();
    void callsBack_data();
    void callsBack();
    void wordsOncePerCall();
    void threadsCountAsOne_data();
    void threadsCountAsOne();
    void noThreadToBeHad();
    void weekShapeCountsAndContrast();
    void changeSinceThePeriodBefore();
};

void TestReport::dateFormOfTheLog_data()
{
    QTest::addColumn<QByteArrayList>("dates");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("ambiguous");
    QTest::addColumn<QDate>("first");
    // Under C.UTF-8, whose own form is mm/dd/yy.
    QTest::newRow("the locale's") << QByteArrayList{"12/22/26", "01/02/27"} << QString() << false
                                  << QDate(2026, 12, 22);
    QTest::newRow("dotted") << QByteArrayList{"22.12.2026", "3.1.2027"} << "dd.mm.yyyy" << false
                            << QDate(2026, 12, 22);
    QTest::newRow("ISO") << QByteArrayList{"2026-12-22"} << "yyyy-mm-dd" << false << QDate(2026, 12, 22);
    QTest::newRow("a day past 12 settles the order")
        << QByteArrayList{"01/02/2026", "13/02/2026"} << "dd/mm/yyyy" << false << QDate(2026, 2, 1);
    QTest::newRow("no day past 12: month first, said to be either")
        << QByteArrayList{"01/02/2026", "03/04/2026"} << "mm/dd/yyyy" << true << QDate(2026, 1, 2);
    QTest::newRow("most calls win over a stray date")
        << QByteArrayList{"22.12.2026", "23.12.2026", "12/24/2026"} << "dd.mm.yyyy" << false << QDate(2026, 12, 22);
}

void TestReport::dateFormOfTheLog()
{
    QFETCH(QByteArrayList, dates);
    QFETCH(QString, form);
    QFETCH(bool, ambiguous);
    QFETCH(QDate, first);
    TimeLocale locale("C.UTF-8");
    QVERIFY(locale.ok());
    CallsTool::DateForm reader(false);
    for (const QByteArray &date : dates)
        reader.see({date.constData(), static_cast<std::size_t>(date.size())}, 1);
    reader.settle();
    QCOMPARE(reader.name(), form);
    QCOMPARE(reader.ambiguous(), ambiguous);
    QCOMPARE(reader.read({dates.front().constData(), static_cast<std::size_t>(dates.front().size())}), first);
    QCOMPARE(reader.read({"31.02.2026", 10}), std::optional<QDate>());
}

// A log written under de_DE read under en_US and under C: every day is in
// the chart, and the page says how the dates were read.
void TestReport::foreignDatesMakeAChart()
{
    const QList<QByteArray> calls{call("Acme", "Ann", "10:15:00", "22.12.2026"),
                                  call("Acme", "Bob", "11:15:00", "23.12.2026"),
                                  call("Acme", "Cy", "11:45:00", "23.12.2026")};
    for (const char *name : {"en_US.UTF-8", "C.UTF-8"}) {
        TimeLocale locale(name);
        QVERIFY(locale.ok());
        const QByteArray page = pageOf(calls);
        QVERIFY2(page.contains("<b>2</b><span>days with calls</span>"), name);
        QVERIFY2(page.contains("read as dd.mm.yyyy"), name);
        QVERIFY2(page.contains("aria-label=\"Calls per day\""), name);
        QVERIFY2(!page.contains("a date that cannot be read"), name);
    }
    TimeLocale locale("en_US.UTF-8");
    // --from/--to in the locale's form pick the right day of the foreign log.
    const QByteArray one = pageOf(calls, QDate(2026, 12, 23), QDate(2026, 12, 23));
    QVERIFY(one.contains("<b>2</b><span>calls</span>"));
    QVERIFY(one.contains("12/23/2026 &ndash; 12/23/2026"));
}

void TestReport::unreadableDatesAreCountedAndTold()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(QStringLiteral("PrevCallers.dat"), call("Acme", "Ann", "10:15:00", "22.12.2026")
                                                                  + call("Acme", "Bob", "11:15:00", "yesterday")
                                                                  + call("Acme", "Cy", "11:45:00", "") + Blank));
    const Run run = runTool({"report", "-o", "r.html"}, environmentWith(QStringLiteral("en_US.UTF-8")));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray("dialvane-calls: 2 of the calls have a date that cannot be read as dd.mm.yyyy; "
                                 "the page says so\n"));
    const QByteArray page = TestSupport::fileBytes(QStringLiteral("r.html"));
    QVERIFY(page.contains("<b>3</b><span>calls</span>"));
    QVERIFY(page.contains("<b>1</b><span>day with calls</span>"));
    QVERIFY(page.contains("2 calls have a date that cannot be read: counted, but not in this chart."));

    // With a period they cannot be placed in it, and the page says so too.
    const Run week = runTool({"report", "--from", "12/20/2026", "--to", "12/26/2026", "-o", "w.html"},
                             environmentWith(QStringLiteral("en_US.UTF-8")));
    QCOMPARE(week.exitCode, 0);
    QVERIFY(TestSupport::fileBytes(QStringLiteral("w.html")).contains("<b>1</b><span>call</span>"));
    QVERIFY(TestSupport::fileBytes(QStringLiteral("w.html")).contains("cannot be placed in the period"));
}

void TestReport::reversedRangeIsAUsageError()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFileBytes(QStringLiteral("PrevCallers.dat"), call("Acme", "Ann", "10:15:00", "12/22/26") + Blank));
    for (const QStringList &source : {QStringList(), QStringList{"--database", "team.db"}}) {
        const Run run =
            runTool(QStringList{"report", "--from", "12/23/26", "--to", "12/22/26", "-o", "r.html"} + source);
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.startsWith("dialvane-calls: --from \"12/23/26\" is after --to \"12/22/26\""),
                 run.err.constData());
        QVERIFY(!QFile::exists(QStringLiteral("r.html")));
    }
    // One day is a period.
    QCOMPARE(runTool({"report", "--from", "12/22/26", "--to", "12/22/26", "-o", "r.html"}).exitCode, 0);
}

// A 12-hour clock's time cut after its P is read whole; one that lost its
// marker altogether, or is in no form of the locale, is in no hour.
void TestReport::cutTimesAreReadOrUnknown()
{
    TimeLocale locale("en_US.UTF-8");
    QVERIFY(locale.ok());
    const QByteArray page = pageOf({call("A", "a", "10:05:09 P", "12/22/2026"),
                                    call("A", "b", "10:05:09", "12/22/2026"), call("A", "c", "", "12/22/2026")});
    QVERIFY(page.contains("<title>22: 1</title>"));
    QVERIFY(page.contains("2 calls have a time that cannot be read: counted, but in no hour."));
    QVERIFY(!page.contains("<title>10: "));
}

void TestReport::tiesAreMarkedAlike()
{
    TimeLocale locale("en_US.UTF-8");
    QVERIFY(locale.ok());
    QList<QByteArray> calls;
    // Twelve companies of one call each over two days: ten shown, in the
    // order of their numbers, every one marked; two more tie.
    int i = 0;
    for (const int n : {100, 10, 2, 1, 0, 11, 12, 3, 4, 5, 6, 7}) {
        calls += call("Company " + QByteArray::number(n), "x", i % 2 ? "9:00:00 AM" : "2:00:00 PM",
                      i < 6 ? "12/22/2026" : "12/23/2026");
        ++i;
    }
    const QByteArray page = pageOf(calls);
    const qsizetype companies = page.indexOf("aria-label=\"The ten companies that call most\"");
    QVERIFY(companies > 0);
    const QByteArray chart = page.mid(companies, page.indexOf("</svg>", companies) - companies);
    qsizetype at = 0;
    for (const int n : {0, 1, 2, 3, 4, 5, 6, 7, 10, 11}) {
        const qsizetype next = chart.indexOf(">Company " + QByteArray::number(n) + "<", at);
        QVERIFY2(next > at, qPrintable(QStringLiteral("Company %1 out of order").arg(n)));
        at = next;
    }
    QVERIFY(!chart.contains(">Company 100<"));
    QCOMPARE(chart.count("fill=\"#dd6b20\""), 10);
    QVERIFY(page.contains("2 more not shown tie with 1 call."));
    QVERIFY(page.contains("<b>2 days tie</b><span>as busiest, 6 calls each: 12/22/2026, 12/23/2026</span>"));
    QVERIFY(page.contains("<b>2 hours tie</b><span>as busiest, 6 calls each: 09:00, 14:00</span>"));
}

void TestReport::callsBack_data()
{
    QTest::addColumn<QList<QByteArray>>("calls");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("days");
    QTest::addColumn<QByteArray>("lead");
    QTest::addColumn<QByteArray>("top");
    QTest::addColumn<int>("callers");
    const auto on = [](const QByteArray &company, const QByteArray &caller, const QByteArray &date) {
        return call(company, caller, "9:00:00 AM", date);
    };
    QTest::newRow("seven days later is a call back, eight is not")
        << QList<QByteArray>{on("Acme", "Ann", "12/01/2026"), on("Acme", "Ann", "12/08/2026"),
                             on("Acme", "Bob", "12/01/2026"), on("Acme", "Bob", "12/09/2026")}
        << QDate() << 7 << QByteArray("<b>25.0%</b> of the 4 dated calls") << QByteArray("Acme: Ann") << 1;
    QTest::newRow("a longer window takes the eighth day in")
        << QList<QByteArray>{on("Acme", "Ann", "12/01/2026"), on("Acme", "Ann", "12/08/2026"),
                             on("Acme", "Bob", "12/01/2026"), on("Acme", "Bob", "12/09/2026")}
        << QDate() << 8 << QByteArray("<b>50.0%</b> of the 4 dated calls") << QByteArray("Acme: Ann") << 2;
    QTest::newRow("case and spaces are one caller, another company another")
        << QList<QByteArray>{on("Acme", "Ann Lee", "12/01/2026"), on(" ACME", "ann lee ", "12/02/2026"),
                             on("Other", "Ann Lee", "12/02/2026"), on("Acme", "", "12/02/2026"),
                             on("Acme", "", "12/02/2026")}
        << QDate() << 7 << QByteArray("<b>20.0%</b> of the 5 dated calls") << QByteArray("ACME: ann lee") << 1;
    QTest::newRow("the same day, in any order")
        << QList<QByteArray>{on("Acme", "Ann", "12/05/2026"), on("Acme", "Ann", "12/03/2026"),
                             on("Acme", "Ann", "12/03/2026")}
        << QDate() << 0 << QByteArray("<b>33.3%</b> of the 3 dated calls") << QByteArray("Acme: Ann") << 1;
    QTest::newRow("a call before the period makes a call in it a call back")
        << QList<QByteArray>{on("Acme", "Ann", "11/30/2026"), on("Acme", "Ann", "12/02/2026"),
                             on("Acme", "Bob", "12/02/2026")}
        << QDate(2026, 12, 1) << 7 << QByteArray("<b>50.0%</b> of the 2 dated calls") << QByteArray("Acme: Ann")
        << 1;
}

void TestReport::callsBack()
{
    QFETCH(QList<QByteArray>, calls);
    QFETCH(QDate, from);
    QFETCH(int, days);
    QFETCH(QByteArray, lead);
    QFETCH(QByteArray, top);
    QFETCH(int, callers);
    TimeLocale locale("en_US.UTF-8");
    QVERIFY(locale.ok());
    const QByteArray page = pageOf(calls, from.isValid() ? std::optional(from) : std::nullopt,
                                   from.isValid() ? std::optional(QDate(2026, 12, 31)) : std::nullopt, days);
    QVERIFY2(page.contains(lead), page.constData());
    const qsizetype table = page.indexOf("The ten callers who called back most");
    QVERIFY(table > 0);
    QVERIFY2(page.indexOf("<tr><td>" + top + "</td><td>1</td>", table) > 0, page.constData());
    const qsizetype end = page.indexOf("</table>", table);
    QCOMPARE(page.mid(table, end - table).count("<tr><td>"), callers);
}

// The section of a page whose heading is title, up to the next heading.
QByteArray sectionOf(const QByteArray &page, const QByteArray &title)
{
    const qsizetype begin = page.indexOf("<h2>" + title + "</h2>");
    if (begin < 0)
        return {};
    return page.mid(begin, page.indexOf("</section>", begin) - begin);
}

void TestReport::wordsOncePerCall()
{
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    const QList<QByteArray> calls{
        call("A", "a", "9:00:00 AM", "12/01/2026", "Printer jams, printer JAMS printer", "Cleaned the rollers"),
        call("A", "b", "9:00:00 AM", "12/01/2026", "The printer jams again", "Cleaned rollers; reset"),
        call("A", "c", "9:00:00 AM", "12/01/2026", "Password expired", "Reset password")};
    const QByteArray problems = sectionOf(pageOf(calls), "Problems that keep coming back");
    for (const char *row :
         {"<tr><td>jams</td><td>2</td><td>1</td>", "<tr><td>printer</td><td>2</td><td>1</td>",
          "<tr><td>printer jams</td><td>2</td><td>1</td>", "<tr><td>jams printer</td><td>1</td><td>1</td>",
          "<tr><td>password expired</td><td>1</td><td>3</td>"})
        QVERIFY2(problems.contains(row), row);
    // Common words are left out and part phrases; so does punctuation.
    QVERIFY(!problems.contains("<td>the</td>"));
    QVERIFY(!problems.contains("<td>again</td>"));
    QVERIFY(!problems.contains("<td>the printer</td>"));
    QVERIFY(problems.indexOf("<td>jams</td>") < problems.indexOf("<td>printer</td>"));
    const QByteArray actions = sectionOf(pageOf(calls), "What is done most");
    QVERIFY(actions.contains("<tr><td>cleaned</td><td>2</td><td>1</td>"));
    QVERIFY(actions.contains("<tr><td>reset</td><td>2</td><td>2</td>"));
    QVERIFY(!actions.contains("<td>rollers reset</td>"));

    // A file adds to the common words.
    QVERIFY(writeFileBytes(QStringLiteral("words.txt"), "# the desk's own\n\nPrinter\n"));
    const QByteArray fewer = sectionOf(pageOf(calls, {}, {}, 7, QStringLiteral("words.txt")), "Problems that keep "
                                                                                              "coming back");
    QVERIFY(!fewer.contains("printer"));
    QVERIFY(fewer.contains("<tr><td>jams</td><td>2</td><td>1</td>"));
}

void TestReport::threadsCountAsOne_data()
{
    QTest::addColumn<std::optional<QDate>>("from");
    QTest::addColumn<std::optional<QDate>>("to");
    QTest::newRow("every call") << std::optional<QDate>() << std::optional<QDate>();
    QTest::newRow("a period") << std::optional<QDate>(QDate(2026, 12, 3)) << std::optional<QDate>(QDate(2026, 12, 5));
}

// Words tied in their counts, words whose first call falls in a later run
// than the calls around it, callers who call back across runs (spelled in
// another case the second time, which is the spelling shown) and dates and
// call-takers first seen in later runs come out as from one thread a call at
// a time.
void TestReport::threadsCountAsOne()
{
    QFETCH(std::optional<QDate>, from);
    QFETCH(std::optional<QDate>, to);
    const QList<QByteArray> problems{"Printer jams", "Modem down, printer jams", "Screen dark", "Modem down again",
                                     "Password expired; screen dark"};
    const QList<QByteArray> actions{"Reset modem", "Cleaned rollers", "Reset password", "Replaced cable"};
    QList<QByteArray> calls;
    for (qsizetype i = 0; i < 40; ++i) {
        const QByteArray date = "12/0" + QByteArray::number(1 + i / 8) + "/2026";
        const QByteArray caller = (i % 7 == 5 ? "CALLER " : "Caller ") + QByteArray::number(i % 5);
        calls.append(call("Co " + QByteArray::number(i % 3), caller, "9:00:00 AM", date,
                          problems[(i * 3) % problems.size()] + (i == 29 ? " toner" : ""),
                          actions[(i / 2) % actions.size()], "Jo " + QByteArray::number(i / 11)));
    }
    CallsTool::Summary summary;
    for (qsizetype i = 0; i < calls.size(); ++i)
        summary.add(calls[i].constData(), i + 1);
    const QByteArray one = pageOf(calls, from, to) + summary.text(calls.size());
    // A word of one call, the 30th, within a run of 7 that began before it.
    QVERIFY(one.contains("<tr><td>toner</td><td>1</td><td>30</td>"));
    // A caller's second call, the 20th, is the first spelled in capitals.
    QVERIFY(one.contains("<tr><td>Co 1: CALLER 4</td>"));
    for (const std::size_t run : {std::size_t(1), std::size_t(7), std::size_t(40)}) {
        QCOMPARE(pageInRuns(calls, run, 3, from, to), one);
        QCOMPARE(pageInRuns(calls, run, 1, from, to), one);
    }
}

// A log of more calls than the file's pieces hold, so that threads share
// them, counts as when no thread can be had (a process limit the user's
// processes already reach): the same page and summary, and no failure.
void TestReport::noThreadToBeHad()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the tool as nobody under the limit");
    TestSupport::WorkingDirectory dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    QByteArray log;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray date = "12/" + QByteArray::number(1 + i / 100).rightJustified(2, '0') + "/2026";
        log += call("Co " + QByteArray::number(i % 7), "Caller " + QByteArray::number(i % 400),
                    QByteArray::number(8 + i % 9) + ":00:00 AM", date,
                    "Printer " + QByteArray::number(i % 13) + " jams", "Reset modem " + QByteArray::number(i % 11));
    }
    QVERIFY(writeFileBytes(QStringLiteral("PrevCallers.dat"), log + Blank));
    const auto limited = [] { TestSupport::becomeNobodyWithOneProcessOrExit(); };
    const TestSupport::LeakCheckOff leakCheckOff;
    for (const QStringList &command : {QStringList{"summary", "--format", "json"}, QStringList{"summary"}}) {
        const Run threads = runTool(command);
        const Run none = runTool(command, limited);
        QCOMPARE(none.err, threads.err);
        QCOMPARE(none.exitCode, 0);
        QCOMPARE(threads.exitCode, 0);
        QCOMPARE(none.out, threads.out);
        QVERIFY(threads.out.contains("3000"));
    }
    QCOMPARE(runTool({"report", "-o", "threads.html"}).exitCode, 0);
    const Run none = runTool({"report", "-o", "none.html"}, limited);
    QCOMPARE(none.err, QByteArray());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(TestSupport::fileBytes(QStringLiteral("none.html")),
             TestSupport::fileBytes(QStringLiteral("threads.html")));
}

// WCAG's contrast ratio of two colours "#rrggbb".
double contrast(const QByteArray &a, const QByteArray &b)
{
    const auto luminance = [](const QByteArray &hex) {
        double sum = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            const double c = hex.mid(1 + 2 * i, 2).toInt(nullptr, 16) / 255.0;
            sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

void TestReport::weekShapeCountsAndContrast()
{
    TimeLocale locale("en_US.UTF-8");
    QVERIFY(locale.ok());
    // 12/21/2026 is a Monday, 12/26/2026 a Saturday.
    const QList<QByteArray> calls{call("A", "a", "9:10:00 AM", "12/21/2026"),
                                  call("A", "b", "9:50:00 AM", "12/28/2026"),
                                  call("A", "c", "2:00:00 PM", "12/26/2026"), call("A", "d", "", "12/26/2026"),
                                  call("A", "e", "9:00:00 AM", "")};
    const QByteArray week = sectionOf(pageOf(calls), "The week&#39;s shape");
    QVERIFY(!week.isEmpty());
    // Rows Mon..Sun, the hours 08 to 18 at least: Monday 09 holds 2 in the
    // darkest shade, Saturday 14 holds 1.
    const QList<QByteArray> rows = week.split('\n');
    const auto row = [&](const char *day) {
        for (const QByteArray &line : rows) {
            if (line.startsWith(QByteArray("<tr><th>") + day + "</th>"))
                return line;
        }
        return QByteArray();
    };
    QCOMPARE(row("Mon").count("<td"), 11);
    QVERIFY(row("Mon").contains(QByteArray("<td>0</td><td style=\"background:") + CallsTool::WeekShades.back().fill
                                + ";color:" + CallsTool::WeekShades.back().text + "\">2</td>"));
    QVERIFY(row("Sat").contains(">1</td>"));
    QCOMPARE(row("Tue"), QByteArray("<tr><th>Tue</th>") + QByteArray("<td>0</td>").repeated(11) + "</tr>");
    QVERIFY(week.contains("1 call has no readable hour and is not in it."));

    // Each shade against the page, each count against its shade; and every
    // label colour of the page's style against white.
    for (const CallsTool::WeekShade &shade : CallsTool::WeekShades) {
        QVERIFY2(contrast(shade.fill, "#ffffff") >= 3.0, shade.fill);
        QVERIFY2(contrast(shade.text, shade.fill) >= 4.5, shade.fill);
    }
    QCOMPARE(CallsTool::weekShadeOf(1, 100), std::size_t(0));
    QCOMPARE(CallsTool::weekShadeOf(100, 100), CallsTool::WeekShades.size() - 1);
    const QByteArray page = pageOf(calls);
    const QByteArray style = page.mid(page.indexOf("<style>"), page.indexOf("</style>") - page.indexOf("<style>"));
    int colours = 0;
    for (const QByteArray &property : {QByteArray(" color: #"), QByteArray(" fill: #")}) {
        for (qsizetype at = style.indexOf(property); at >= 0; at = style.indexOf(property, at + 1)) {
            const QByteArray colour = style.mid(at + property.size() - 1, 7);
            QVERIFY2(contrast(colour, "#ffffff") >= 4.5, colour.constData());
            ++colours;
        }
    }
    QVERIFY(colours >= 8);
}

void TestReport::changeSinceThePeriodBefore()
{
    TimeLocale locale("en_US.UTF-8");
    QVERIFY(locale.ok());
    // The week before: 3 calls on 2 days, the busiest day 2, all 3 at 9,
    // one call back. The week: 2 calls on 2 days, hours apart.
    const QList<QByteArray> calls{
        call("A", "a", "9:00:00 AM", "12/01/2026"), call("A", "a", "9:30:00 AM", "12/01/2026"),
        call("A", "b", "9:00:00 AM", "12/03/2026"), call("A", "c", "9:00:00 AM", "12/08/2026"),
        call("A", "d", "2:00:00 PM", "12/14/2026")};
    const QByteArray week = pageOf(calls, QDate(2026, 12, 8), QDate(2026, 12, 14));
    QByteArrayList changes;
    for (qsizetype at = week.indexOf("<em>"); at >= 0; at = week.indexOf("<em>", at + 1))
        changes += week.mid(at + 4, week.indexOf("</em>", at) - at - 4);
    QCOMPARE(changes, (QByteArrayList{"\u22121 on the period before", "&plusmn;0 on the period before",
                                      "\u22120.5 on the period before", "\u22121 on the period before",
                                      "\u22122 on the period before"}));
    QVERIFY(week.contains("with the 7 days before it (12/01/2026 &ndash; 12/07/2026)."));
    QVERIFY(week.contains("This period: 0.0% against 33.3% in the days before, \u221233.3 points."));

    // Nothing before the period: no change, and the page says why.
    const QByteArray first = pageOf(calls, QDate(2026, 12, 1), QDate(2026, 12, 7));
    QVERIFY(!first.contains("<em>"));
    QVERIFY(first.contains("(11/24/2026 &ndash; 11/30/2026), which had no dated calls: there is nothing to compare "
                           "with."));

    // No dates: the log's last 30 days against the 30 before.
    const QByteArray whole = pageOf(calls + QList<QByteArray>{call("A", "e", "9:00:00 AM", "10/20/2026")});
    QVERIFY(whole.contains("last 30 days (11/15/2026 &ndash; 12/14/2026) with the 30 days before "
                           "(10/16/2026 &ndash; 11/14/2026)."));
    QVERIFY(whole.contains("<em>+4 in the last 30 days on the 30 before</em>"));
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
