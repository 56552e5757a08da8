// CPU that the main window costs an otherwise idle program, with the clock
// hidden and with it shown (its 1 ms tick running), offscreen.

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

void runWindow(benchmark::State &state, bool clockShown)
{
    const int millis = static_cast<int>(state.range(0));
    frmMain window;
    window.show();
    if (clockShown) {
        window.showTime();
        window.moveInTick();
    }
    int ticks = 0;
    QObject::connect(window.findChild<QTimer *>(QStringLiteral("tmrTimeNow")), &QTimer::timeout,
                     [&ticks] { ++ticks; });
    QCoreApplication::processEvents();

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
    state.counters["clock_ticks_per_second"] = ticks / wall;
}

void BM_WindowIdleClockHidden(benchmark::State &state)
{
    runWindow(state, false);
}

void BM_WindowIdleClockShown(benchmark::State &state)
{
    runWindow(state, true);
}

} // namespace

BENCHMARK(BM_WindowIdleClockHidden)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowIdleClockShown)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
