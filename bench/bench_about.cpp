// SPDX-License-Identifier: MIT
// The About window's drawing against its 5 ms tick: composing one frame (the
// gradient copied into the frame buffer, the 12 lines, the copy onto the
// panel) against two plain image copies of the panel's size; the whole tick
// on screen (compose, copy, repaint, flush to the window system) against a
// plain panel of the same size repainted from a ready image; the CPU that
// scrolling takes over a fixed time against that panel repainted every 5 ms;
// and drawing the gradient at each load. A credits file of one 5 MB line (the
// reader keeps its first 256 kB) shows that a frame does not cost more for a
// longer line; its load, which measures the line once, is timed too.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise (bench/run also runs it on
// Xvfb with xcb). With BENCH_XSERVER_PID set, the CPU rows also give the X
// server's share, read from /proc, since the server does part of each flush.
#include "credits_file.h"
#include "credits_frame.h"
#include "frm_about.h"
#include "picture_box.h"
#include "twips.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int TickMilliseconds = 5;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The X server's CPU time so far, or a negative value without one to read.
double serverCpuSeconds()
{
    const QByteArray pid = qgetenv("BENCH_XSERVER_PID");
    if (pid.isEmpty())
        return -1;
    std::ifstream stat("/proc/" + pid.toStdString() + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // The command name may hold spaces; the fields after it are plain.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // State is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            utime = std::stoull(field);
        if (number == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Shows window and waits until the window system has exposed it.
bool showExposed(QWidget &window)
{
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let the first full paint happen before anything is measured.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    return window.windowHandle() && window.windowHandle()->isExposed();
}

// The paints a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The floor: a window of the About window's size with a plain panel where
// the About panel's inner area is, that paints one ready image of its size
// at every repaint, opaque, with nothing under or around it. Nothing that
// shows a new frame of that size can do less.
class FloorPanel : public QWidget
{
public:
    explicit FloorPanel(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        const QRect outer = Twips::toRect(113, 120, 6495, 4215);
        setGeometry(outer.adjusted(PictureBox::BorderWidth, PictureBox::BorderWidth, -PictureBox::BorderWidth,
                                   -PictureBox::BorderWidth));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal ratio = devicePixelRatioF();
        if (m_frame.size() != size() * ratio) {
            m_frame = QImage(size() * ratio, QImage::Format_RGB32);
            m_frame.setDevicePixelRatio(ratio);
            m_frame.fill(QColor(0, 0, 128));
        }
        QPainter painter(this);
        painter.drawImage(0, 0, m_frame);
    }

private:
    QImage m_frame;
};

class FloorWindow : public QWidget
{
public:
    FloorWindow() : panel(new FloorPanel(this)) { setFixedSize(Twips::toSize(6720, 5085)); }
    FloorPanel *panel;
};

// The credits as the program writes them, or that block ten times over, so
// that the scroll lasts past a run of a few seconds with the same text on
// screen.
bool writeCredits(int repeats)
{
    WriteCreditsFile();
    QFile file(Credits::FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray block = file.readAll();
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(block.repeated(repeats)) == block.size() * repeats;
}

// The window with all 12 lines of the credits inside the panel.
std::unique_ptr<frmAbout> creditsInView()
{
    if (!writeCredits(1))
        return nullptr;
    auto about = std::make_unique<frmAbout>();
    about->findChild<QTimer *>(QStringLiteral("ReDrawTimer"))->stop();
    // Line 1 at the top of 277 pixels needs an offset of about 30.
    while (about->ScrollOffset() > 30)
        about->tick();
    return about;
}

// The credits as one line of 5 MB, in the working folder.
bool writeLongLine()
{
    constexpr qsizetype Size = qsizetype(5) * 1024 * 1024;
    QFile file(Credits::FileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray(Size, 'W')) == Size;
}

void BM_ComposeFrameLongLine(benchmark::State &state)
{
    if (!writeLongLine()) {
        state.SkipWithError("cannot write the credits");
        return;
    }
    auto about = std::make_unique<frmAbout>();
    about->findChild<QTimer *>(QStringLiteral("ReDrawTimer"))->stop();
    if (about->CreditLineCount() != 1) {
        state.SkipWithError("the credits were not read");
        return;
    }
    // The line low in the panel (its top 20 pixels above the bottom edge);
    // few ticks, since a frame before this change took seconds.
    while (about->ScrollOffset() > 277 - 18 - 20)
        about->tick();
    for (auto _ : state) {
        bool shown = about->composeFrame();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["chars"] = static_cast<double>(about->CreditLines().first().size());
}

// Opening the window on that file: reading and measuring the line once.
void BM_LoadLongLine(benchmark::State &state)
{
    if (!writeLongLine()) {
        state.SkipWithError("cannot write the credits");
        return;
    }
    for (auto _ : state) {
        frmAbout about;
        benchmark::DoNotOptimize(about.CreditLineCount());
    }
}

void BM_ComposeFrame(benchmark::State &state)
{
    const std::unique_ptr<frmAbout> about = creditsInView();
    if (!about || about->CreditLineCount() != 12) {
        state.SkipWithError("the credits were not read");
        return;
    }
    for (auto _ : state) {
        bool shown = about->composeFrame();
        benchmark::DoNotOptimize(shown);
    }
}

// The floor for a frame: two plain copies of an image the panel's size, as
// the frame's gradient copy and its copy onto the panel are.
void BM_PanelCopyFloor(benchmark::State &state)
{
    PictureBox panel;
    panel.setGeometry(Twips::toRect(113, 120, 6495, 4215));
    QImage source(panel.image().size(), panel.image().format());
    source.fill(Qt::blue);
    QImage target(source.size(), source.format());
    for (auto _ : state) {
        for (int copy = 0; copy < 2; ++copy) {
            QPainter painter(&target);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, source);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The About window shown over the credits block ten times over, scrolled
// until the panel is full of lines; nullptr if it could not be shown.
std::unique_ptr<frmAbout> shownScrolling()
{
    if (!writeCredits(10))
        return nullptr;
    auto about = std::make_unique<frmAbout>();
    if (about->CreditLineCount() != 120 || !showExposed(*about))
        return nullptr;
    about->findChild<QTimer *>(QStringLiteral("ReDrawTimer"))->stop();
    while (about->ScrollOffset() > 0)
        about->tick();
    QCoreApplication::sendPostedEvents(about.get(), QEvent::UpdateRequest);
    return about;
}

// The whole tick on screen, one after another without waiting for the timer:
// the frame composed, copied onto the panel, the panel repainted and the
// window flushed to the window system. Every tick draws a new frame; before
// the credits run out a new window takes over, outside the timing.
void BM_Tick(benchmark::State &state)
{
    std::unique_ptr<frmAbout> about = shownScrolling();
    if (!about) {
        state.SkipWithError("the window was not shown with its credits");
        return;
    }
    auto paints = std::make_unique<PaintCounter>(about->findChild<PictureBox *>(QStringLiteral("picOut")));
    std::int64_t ticks = 0;
    std::int64_t painted = 0;
    for (auto _ : state) {
        if (about->ScrollOffset() < -1800) {
            state.PauseTiming();
            painted += paints->paints;
            paints.reset();
            about = shownScrolling();
            if (!about) {
                state.SkipWithError("the window was not shown again");
                break;
            }
            paints = std::make_unique<PaintCounter>(about->findChild<PictureBox *>(QStringLiteral("picOut")));
            state.ResumeTiming();
        }
        about->tick();
        QCoreApplication::sendPostedEvents(about.get(), QEvent::UpdateRequest);
        ++ticks;
    }
    if (paints)
        painted += paints->paints;
    if (painted < ticks)
        state.SkipWithError("the panel was not repainted at every tick");
}

void BM_TickFloor(benchmark::State &state)
{
    FloorWindow window;
    if (!showExposed(window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    PaintCounter paints(window.panel);
    std::int64_t ticks = 0;
    for (auto _ : state) {
        window.panel->update();
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        ++ticks;
    }
    if (paints.paints < ticks)
        state.SkipWithError("the panel was not repainted at every tick");
}

// Runs the event loop for the benchmark's milliseconds and sets the CPU
// counters: this process's share of one core, the X server's if known, the
// timer's ticks and the panel's paints a second.
void runFor(benchmark::State &state, const int &ticks, const PaintCounter &paints)
{
    const int millis = static_cast<int>(state.range(0));
    double cpu = 0;
    double server = 0;
    double wall = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(millis, &loop, &QEventLoop::quit);
        const double cpuBefore = cpuSeconds();
        const double serverBefore = serverCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        loop.exec();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpu += cpuSeconds() - cpuBefore;
        server += serverBefore < 0 ? 0 : serverCpuSeconds() - serverBefore;
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    if (!qEnvironmentVariableIsEmpty("BENCH_XSERVER_PID"))
        state.counters["x_server_cpu_percent"] = 100.0 * server / wall;
    state.counters["ticks_per_second"] = ticks / wall;
    state.counters["paints_per_second"] = paints.paints / wall;
}

// Scrolling as the user sees it: the window shown, its own 5 ms timer
// running, over the credits block ten times over so the scroll outlasts the
// run with the same text in view.
void BM_ScrollCpu(benchmark::State &state)
{
    if (!writeCredits(10)) {
        state.SkipWithError("the credits were not written");
        return;
    }
    frmAbout about;
    if (about.CreditLineCount() != 120 || !showExposed(about)) {
        state.SkipWithError("the window was not shown with its credits");
        return;
    }
    int ticks = 0;
    QObject::connect(about.findChild<QTimer *>(QStringLiteral("ReDrawTimer")), &QTimer::timeout,
                     [&ticks] { ++ticks; });
    PaintCounter paints(about.findChild<PictureBox *>(QStringLiteral("picOut")));
    runFor(state, ticks, paints);
    if (!about.isVisible())
        state.SkipWithError("the credits ended before the run did");
}

// The floor: the plain panel repainted by a 5 ms timer of the same kind.
void BM_ScrollCpuFloor(benchmark::State &state)
{
    FloorWindow window;
    if (!showExposed(window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TickMilliseconds);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks, &window] {
        ++ticks;
        window.panel->update();
    });
    timer.start();
    PaintCounter paints(window.panel);
    runFor(state, ticks, paints);
}

void BM_DrawGradient(benchmark::State &state)
{
    PictureBox surface;
    surface.setGeometry(Twips::toRect(120, 360, 6495, 4215));
    for (auto _ : state) {
        DrawGradient(&surface);
        benchmark::DoNotOptimize(surface.image().constBits());
    }
}

} // namespace

BENCHMARK(BM_ComposeFrame)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeFrameLongLine)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLongLine)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelCopyFloor)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickFloor)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollCpu)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollCpuFloor)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawGradient)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The credits are written into, and read from, a folder of their own.
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
