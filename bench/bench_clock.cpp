// SPDX-License-Identifier: MIT
// CPU that the main window costs an otherwise idle program, with the clock
// hidden and with it shown (its 1 ms tick running), offscreen; and the floor
// the shown clock is held against: a bare 1 ms QTimer whose handler only
// counts, in the same program, with no window.

#include "frm_main.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for state.range(0) ms per iteration and reports the
// share of one core it used and how often `ticks` went up each second.
void runIdle(benchmark::State &state, const int &ticks)
{
    const int millis = static_cast<int>(state.range(0));
    QCoreApplication::processEvents();
    const int ticksBefore = ticks;

    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(millis, &loop, &QEventLoop::quit);
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        loop.exec();
        cpu += cpuSeconds() - cpuBefore;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["clock_ticks_per_second"] = (ticks - ticksBefore) / wall;
}

void runWindow(benchmark::State &state, bool clockShown)
{
    frmMain window;
    window.show();
    if (clockShown) {
        window.showTime();
        window.moveInTick();
    }
    int ticks = 0;
    QObject::connect(window.findChild<QTimer *>(QStringLiteral("tmrTimeNow")), &QTimer::timeout,
                     [&ticks] { ++ticks; });
    runIdle(state, ticks);
}

void BM_WindowIdleClockHidden(benchmark::State &state)
{
    runWindow(state, false);
}

void BM_WindowIdleClockShown(benchmark::State &state)
{
    runWindow(state, true);
}

// The floor: the same 1 ms tick with nothing behind it.
void BM_BareTimer1ms(benchmark::State &state)
{
    QTimer timer;
    timer.setInterval(1);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    runIdle(state, ticks);
}

} // namespace

BENCHMARK(BM_WindowIdleClockHidden)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowIdleClockShown)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTimer1ms)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
