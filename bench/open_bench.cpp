// Opening saved work and loading a reference in the window, as the number of curves grows: a
// record of N one-point curves, from the click to the curves drawn (the file read off the GUI
// thread, the store filled, the plot and its legend made). The time must grow in proportion to
// N; "stall" is the longest the window's event loop waited meanwhile.

#include "gui/curve_screen.h"
#include "gui/references.h"
#include "gui/screens.h"
#include "gui/vantrel_gui.h"
#include "gui/work_files.h"
#include "record/record.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

namespace {

// A record of `count` one-point curves of the VA measurement, in `dir`.
QString one_point_curves(const QTemporaryDir& dir, int count) {
    record::Record r;
    r.measurement = "va";
    for (int k = 0; k < count; ++k) {
        record::LabelledCurve c;
        c.label = "Curve " + std::to_string(k + 1);
        c.curve.x = {static_cast<double>(k % 3300)};
        c.curve.y = {0.001 * k};
        c.x_unit = "mV";
        c.y_unit = "mA";
        r.curves.push_back(std::move(c));
    }
    const QString path = dir.filePath(QString("curves-%1.json").arg(count));
    std::ofstream(path.toStdString(), std::ios::binary) << record::write_record(r);
    return path;
}

// Runs `start`, then the event loop until `done`; the longest gap between two ticks of a 1 ms
// timer is counted as the stall.
double run_until(const std::function<void()>& start, const std::function<bool()>& done, double& stall_ms) {
    QElapsedTimer clock, gap;
    QTimer tick;
    tick.setInterval(1);
    stall_ms = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stall_ms = std::max(stall_ms, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    clock.start();
    gap.start();
    tick.start();
    start();
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void open(benchmark::State& state, bool as_reference) {
    QTemporaryDir dir;
    const QString path = one_point_curves(dir, static_cast<int>(state.range(0)));
    double worst_stall = 0;
    for (auto _ : state) {
        gui::VantrelGUI window;
        window.show_frame<gui::VAChar>();
        auto& va = window.frame<gui::VAChar>();
        va.work->confirm_replace = [](QWidget*, std::size_t) { return true; };
        double stall = 0;
        const double seconds = as_reference ? run_until([&] { va.references->load_file(path); },
                                                        [&] { return !va.references->loading(); }, stall)
                                            : run_until([&] { va.work->open_file(path); },
                                                        [&] { return !va.work->loading(); }, stall);
        state.SetIterationTime(seconds);
        worst_stall = std::max(worst_stall, stall);
    }
    state.counters["stall_ms"] = worst_stall;
}

// From a thousand to the most curves a file may hold, timed by the clock around the event loop.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(open, work, false)->Apply(sizes);
BENCHMARK_CAPTURE(open, reference, true)->Apply(sizes);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
