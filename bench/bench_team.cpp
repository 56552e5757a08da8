// SPDX-License-Identifier: MIT
// The desks of a team at once (bench/team.sh): one Submit at a time into
// each desk's data file, through the program's own store, each desk in its
// turn so that the Submits of all desks spread evenly over the interval,
// while a reader asks the database every 10 ms how far each desk's rows
// reach. A call's time is from its Submit's return to the first answer that
// holds its row.
//
//   bench_team CONNINFO ROOT DESKS SECONDS INTERVAL_MS
//
// ROOT/deskNN/PrevCallers.dat for NN from 01; prints the counts, whether
// every call is there once, and the times' median, 99th percentile and
// largest. Exit status 1 when a call is missing, doubled or wrong.
#include "data_file.h"
#include "phone_data.h"

#include <QString>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace PhoneData;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t microseconds(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

QString deskName(int desk)
{
    return QStringLiteral("desk%1").arg(desk + 1, 2, 10, QLatin1Char('0'));
}

struct Desk
{
    std::unique_ptr<std::atomic<std::int64_t>[]> submitted; // by position - 1; 0 until then
    std::vector<std::int64_t> seen;                         // by position - 1; 0 until then
    std::atomic<int> appended{0};
    int reached = 0; // the highest position the reader has seen
};

// The reader: every 10 ms, how far each desk's rows reach, until told to
// stop and every appended call has been seen, or the deadline after that.
void watch(PGconn *connection, std::vector<Desk> &desks, const std::atomic<bool> &appending)
{
    Clock::time_point deadline = Clock::time_point::max();
    for (;;) {
        PGresult *result = PQexec(connection, "SELECT desk, max(position) FROM calls GROUP BY desk");
        const std::int64_t now = microseconds(Clock::now());
        bool all = true;
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                const int desk = std::atoi(PQgetvalue(result, r, 0) + 4) - 1;
                const int reached = std::atoi(PQgetvalue(result, r, 1));
                if (desk < 0 || desk >= int(desks.size()))
                    continue;
                Desk &d = desks[std::size_t(desk)];
                for (int p = d.reached; p < reached && p < int(d.seen.size()); ++p)
                    d.seen[std::size_t(p)] = now;
                d.reached = std::max(d.reached, reached);
            }
        }
        PQclear(result);
        for (const Desk &d : desks)
            all = all && d.reached >= d.appended.load();
        if (!appending.load()) {
            if (deadline == Clock::time_point::max())
                deadline = Clock::now() + std::chrono::seconds(60);
            if (all || Clock::now() > deadline)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double percentile(std::vector<std::int64_t> sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    const auto at = std::size_t(std::lround(fraction * double(sorted.size() - 1)));
    return double(sorted[std::min(at, sorted.size() - 1)]) / 1000.0;
}

// The counts, the check that every call is there once, and the times.
// 0 when every call is there once; 1 when not.
int report(PGconn *connection, const std::vector<Desk> &desks, int rounds, int failures, int interval, int seconds)
{
    const int deskCount = int(desks.size());
    std::vector<std::int64_t> times;
    int unseen = 0;
    for (const Desk &d : desks) {
        for (int p = 0; p < d.appended.load(); ++p) {
            if (d.seen[std::size_t(p)] == 0)
                ++unseen;
            else
                times.push_back(std::max<std::int64_t>(0, d.seen[std::size_t(p)] - d.submitted[std::size_t(p)]));
        }
    }
    // Every call once, at its position, with its own text.
    PGresult *check = PQexec(connection, "SELECT count(*), count(DISTINCT (desk, position)), "
                                         "count(*) FILTER (WHERE problem = 'call ' || (position - 1) "
                                         "AND caller = desk) FROM calls");
    const bool checked = PQresultStatus(check) == PGRES_TUPLES_OK;
    const long rows = checked ? std::atol(PQgetvalue(check, 0, 0)) : -1;
    const long distinct = checked ? std::atol(PQgetvalue(check, 0, 1)) : -1;
    const long right = checked ? std::atol(PQgetvalue(check, 0, 2)) : -1;
    PQclear(check);
    const long expected = long(deskCount) * rounds - failures;
    std::printf("desks %d, a call every %d ms each for %d s: %ld calls appended (%d failed)\n", deskCount, interval,
                seconds, expected, failures);
    std::printf("rows %ld, distinct %ld, with their own text %ld, never seen %d: %s\n", rows, distinct, right,
                unseen, rows == expected && distinct == expected && right == expected ? "every call once" : "WRONG");
    std::printf("Submit to row: median %.1f ms, 99th percentile %.1f ms, largest %.1f ms\n", percentile(times, 0.5),
                percentile(times, 0.99), percentile(times, 1.0));
    PQfinish(connection);
    return rows == expected && distinct == expected && right == expected && failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_team CONNINFO ROOT DESKS SECONDS INTERVAL_MS\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[2]);
    const int deskCount = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    const int interval = std::atoi(argv[5]);
    const int rounds = seconds * 1000 / interval;
    PGconn *connection = PQconnectdb(argv[1]);
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_team: %s", PQerrorMessage(connection));
        return 2;
    }
    std::vector<Desk> desks(static_cast<std::size_t>(deskCount));
    for (Desk &d : desks) {
        d.submitted.reset(new std::atomic<std::int64_t>[std::size_t(rounds)]);
        for (int i = 0; i < rounds; ++i)
            d.submitted[std::size_t(i)] = 0;
        d.seen.assign(std::size_t(rounds), 0);
    }
    std::atomic<bool> appending{true};
    std::thread reader(watch, connection, std::ref(desks), std::cref(appending));

    int failures = 0;
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (int desk = 0; desk < deskCount; ++desk) {
            std::this_thread::sleep_until(
                start + std::chrono::milliseconds(round * interval)
                + std::chrono::microseconds(std::int64_t(desk) * interval * 1000 / deskCount));
            CallRecord call;
            call.Company = QStringLiteral("Bench");
            call.Caller = deskName(desk);
            call.CallTime = QStringLiteral("10:00:00");
            call.CallDate = QStringLiteral("03.01.2027");
            call.Problem = QStringLiteral("call %1").arg(round);
            call.TakenBy = QStringLiteral("Bench");
            AppendResult appended;
            const QString path = root + QLatin1Char('/') + deskName(desk) + QStringLiteral("/PrevCallers.dat");
            if (!AppendCall(call, appended, path).ok) {
                ++failures;
                continue;
            }
            Desk &d = desks[std::size_t(desk)];
            d.submitted[std::size_t(round)] = microseconds(Clock::now());
            d.appended = round + 1;
        }
    }
    appending = false;
    reader.join();

    return report(connection, desks, rounds, failures, interval, seconds);
}
