// SPDX-License-Identifier: MIT
#include "report_pacer.h"

#include <QtTest>

// What a window tells a screen reader as its pages turn, in order: "tell
// <message>" for a report, "settle" for the reader handed back to the
// focused control.
class TestReportPacer : public QObject
{
    Q_OBJECT

    static constexpr int PauseMs = 40;

    struct Heard
    {
        QStringList steps;
        ReportPacer pacer{PauseMs, [this](const QString &message) { steps << QStringLiteral("tell ") + message; },
                          [this] { steps << QStringLiteral("settle"); }};
    };

private slots:
    void paging_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<int>("apartMs");
        QTest::addColumn<QStringList>("told");

        QTest::newRow("one page: told at once, then settled")
            << QStringList{"Record  2 of  3"} << 0 << QStringList{"tell Record  2 of  3", "settle"};
        QTest::newRow("slow paging: every page told, each settled before the next")
            << QStringList{"Record  2 of  3", "Record  3 of  3"} << 3 * PauseMs
            << QStringList{"tell Record  2 of  3", "settle", "tell Record  3 of  3", "settle"};
        QTest::newRow("a page turned while the last is told: the page shown is told once settled")
            << QStringList{"Record  1 of  3", "Record  2 of  3"} << PauseMs / 4
            << QStringList{"tell Record  1 of  3", "settle", "tell Record  2 of  3", "settle"};
        QTest::newRow("a burst: only its first and its last page")
            << QStringList{"Record  2 of  3", "Record  3 of  3", "Record  2 of  3", "Record  1 of  3"} << 0
            << QStringList{"tell Record  2 of  3", "settle", "tell Record  1 of  3", "settle"};
        // A key press stopped the reader's speech of the first telling.
        QTest::newRow("back to the page told: told again")
            << QStringList{"Record  2 of  3", "Record  1 of  3", "Record  2 of  3"} << 0
            << QStringList{"tell Record  2 of  3", "settle", "tell Record  2 of  3", "settle"};
    }

    void paging()
    {
        QFETCH(QStringList, pages);
        QFETCH(int, apartMs);
        QFETCH(QStringList, told);

        Heard heard;
        for (const QString &page : pages) {
            heard.pacer.changed(page);
            if (apartMs > 0)
                QTest::qWait(apartMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!heard.pacer.busy(), 20 * PauseMs);
        QCOMPARE(heard.steps, told);
    }

    // The reader passes over a report on the object it already has: the
    // last page is told only after a settle and one whole pause beyond it.
    void theLastPageWaitsAPauseAfterTheSettle()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 settled = -1;
        qint64 toldAgain = -1;
        ReportPacer pacer(
            PauseMs,
            [&](const QString &message) {
                if (message == QLatin1String("Record  2 of  3"))
                    toldAgain = clock.elapsed();
            },
            [&] {
                if (settled < 0)
                    settled = clock.elapsed();
            });
        pacer.changed(QStringLiteral("Record  1 of  3"));
        pacer.changed(QStringLiteral("Record  2 of  3"));
        QVERIFY(pacer.busy());
        QTRY_VERIFY_WITH_TIMEOUT(toldAgain >= 0, 20 * PauseMs);
        QVERIFY(settled >= PauseMs - 5);
        QVERIFY2(toldAgain - settled >= PauseMs - 5,
                 qPrintable(QStringLiteral("settled at %1 ms, told again at %2 ms").arg(settled).arg(toldAgain)));
    }
};

QTEST_GUILESS_MAIN(TestReportPacer)
#include "tst_report_pacer.moc"
