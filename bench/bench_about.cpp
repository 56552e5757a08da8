// The About window's drawing against its 5 ms tick: composing one frame (the
// gradient copied into the frame buffer, the 12 lines, the copy onto the
// panel) against two plain image copies of the panel's size, and drawing the
// gradient at each load. A credits file of one 5 MB line (the reader keeps its
// first 256 kB) shows that a frame does not cost more for a longer line; its
// load, which measures the line once, is timed too.
#include "credits_file.h"
#include "credits_frame.h"
#include "frm_about.h"
#include "picture_box.h"
#include "twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The window with all 12 lines of the credits inside the panel.
std::unique_ptr<frmAbout> creditsInView()
{
    WriteCreditsFile();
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
        const bool shown = about->composeFrame();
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
    if (about->CreditLineCount() != 12) {
        state.SkipWithError("the credits were not read");
        return;
    }
    for (auto _ : state) {
        const bool shown = about->composeFrame();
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
BENCHMARK(BM_DrawGradient)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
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
