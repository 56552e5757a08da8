// SPDX-License-Identifier: MIT
// Opening the record browser and paging it must cost the same on a file of
// ten calls as on one of 100,000 (83 MB): the browser only counts the file by
// its length and reads or writes one record per step.

#include "data_file.h"
#include "frm_records.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// One data file per size, written once and kept for the whole run.
QString folderWith(int calls)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto &folder = folders[calls];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        QFile file(QDir(folder->path()).filePath(PhoneData::DataFileName));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the benchmark's data file");
        PhoneData::CallRecord call;
        PhoneData::SetField(call, PhoneData::Field::Company, QStringLiteral("Acme"));
        PhoneData::SetField(call, PhoneData::Field::Problem, QStringLiteral("The line drops\r\nafter a minute"));
        const QByteArray record = PhoneData::encodeRecord(call);
        const int perChunk = 1000;
        const QByteArray chunk = record.repeated(perChunk);
        int written = 0;
        for (; written + perChunk <= calls; written += perChunk)
            file.write(chunk);
        for (; written < calls; ++written)
            file.write(record);
        file.write(QByteArray(PhoneData::RecordLength, ' '));
        file.close();
    }
    return folder->path();
}

void BM_ViewRecords(benchmark::State &state)
{
    const int calls = static_cast<int>(state.range(0));
    QDir::setCurrent(folderWith(calls));
    for (auto _ : state) {
        frmRecords window;
        benchmark::DoNotOptimize(window.windowTitle());
    }
}

void BM_Next(benchmark::State &state)
{
    const int calls = static_cast<int>(state.range(0));
    QDir::setCurrent(folderWith(calls));
    auto window = std::make_unique<frmRecords>();
    QPushButton *next = window->findChild<QPushButton *>(QStringLiteral("cmdNext"));
    int position = 1;
    for (auto _ : state) {
        if (position == calls) {
            // The last call: start again at record 1 rather than meet "End of file!".
            state.PauseTiming();
            window = std::make_unique<frmRecords>();
            next = window->findChild<QPushButton *>(QStringLiteral("cmdNext"));
            position = 1;
            state.ResumeTiming();
        }
        next->click(); // writes the shown record back, then reads the next
        ++position;
    }
}

} // namespace

BENCHMARK(BM_ViewRecords)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Next)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
