// What the plot costs the window: redrawing many stored curves of 3300 points (handed over anew,
// resized, panned, one hidden), one live tick of a growing curve, and the longest the event loop
// waits during a live run. Off screen, a 640 x 480 plot, curves measured on the simulated boards
// at a 1 mV step and the dense case below.
//
// Most redraws are measured twice: "gui_thread" is what the GUI thread spends, the event loop
// held up; "complete" lasts until the screen shows the curves exactly, a picture drawn on the
// plot's own thread included.

#include "bench/plot_bench_adapter.h"

#include "communication/operations.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
#include "sim/sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

using bench_plot::Curves;

// Curves as a bench would see them: diodes, LEDs, resistors and transistor output families,
// each with its own noise. Measured once and shared by every benchmark.
const std::pair<Curves, Curves>& measured_curves() {
    static const std::pair<Curves, Curves> curves = [] {
        Curves X;
        Curves Y;
        for (int j = 0; j < 50; ++j) {
            const char* ports[] = {"sim:diode", "sim:led", "sim:resistor", "sim:nmos-output",
                                   "sim:npn-output"};
            auto link = sim::open_simulated_link(ports[j % 5], {}, static_cast<std::uint64_t>(j + 1));
            communication::remote_mode(*link);
            communication::set_prescaler(*link, 8);
            communication::buffer_enable(*link);
            communication::set_average(*link, 20);
            measure::Curve c;
            switch (j % 5) {
            case 3:
                c = measure::nmos_output(*link, 1600 + 10 * j, 0, 3300, 1, 100.0);
                break;
            case 4:
                c = measure::npn_output(*link, 10000.0, 0.005 + 0.0005 * j, 0, 3300, 1, 100.0);
                break;
            default:
                c = measure::va_char(*link, 0, 3300, 1, 100.0, false);
            }
            X.push_back(c.x);
            Y.push_back(c.y);
        }
        return std::pair{X, Y};
    }();
    return curves;
}

std::pair<Curves, Curves> first(std::size_t n) {
    const auto& [X, Y] = measured_curves();
    return {Curves(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(n)),
            Curves(Y.begin(), Y.begin() + static_cast<std::ptrdiff_t>(n))};
}

// The same curves with every y a hair higher: curves the plot has not drawn yet, so that each
// round hands over new curves as a run or Open work does.
Curves raised(Curves Y) {
    for (auto& y : Y) {
        for (double& v : y) {
            v += 1e-9;
        }
    }
    return Y;
}

// Every stored curve drawn anew, as after Open work or a Clear: the data handed over, fitted and
// drawn.
void redraw_curves(benchmark::State& state, const Curves& X, const Curves& Y, bool complete) {
    const Curves other = raised(Y);
    bench_plot::Plot plot;
    bool flip = false;
    for (auto _ : state) {
        plot.draw(X, (flip = !flip) ? other : Y);
        if (complete) {
            plot.complete();
        }
    }
}

void redraw(benchmark::State& state, bool complete) {
    const auto [X, Y] = first(static_cast<std::size_t>(state.range(0)));
    redraw_curves(state, X, Y, complete);
}
BENCHMARK_CAPTURE(redraw, complete, true)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Many curves lying close together, as a family of similar parts or repeated measurements of one
// part gives: 50 curves of 3300 points, x = 0 ... 3299, y = j + e^(x/500) + 0.05 sin(0.7 x + j) (a
// ripple far below a pixel). bench/dense_curves.py draws the same curves with matplotlib.
const std::pair<Curves, Curves>& dense_curves() {
    static const std::pair<Curves, Curves> curves = [] {
        Curves X(50);
        Curves Y(50);
        for (std::size_t j = 0; j < 50; ++j) {
            for (int k = 0; k < 3300; ++k) {
                const double x = k;
                X[j].push_back(x);
                Y[j].push_back(static_cast<double>(j) + std::exp(x / 500) +
                               0.05 * std::sin(0.7 * x + static_cast<double>(j)));
            }
        }
        return std::pair{X, Y};
    }();
    return curves;
}

double best(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// The dense curves drawn anew: handed over, fitted, drawn. Reported as the best of 5 too.
void dense_redraw(benchmark::State& state, bool complete) {
    const auto& [X, Y] = dense_curves();
    redraw_curves(state, X, Y, complete);
}
BENCHMARK_CAPTURE(dense_redraw, gui_thread, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("best", best)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(dense_redraw, complete, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("best", best)
    ->ReportAggregatesOnly();

// The dense curves at a new size: the plot shrinks as the results list appears under it at the
// end of a run, and grows again when it goes.
void dense_resize(benchmark::State& state, bool complete) {
    const auto& [X, Y] = dense_curves();
    bench_plot::Plot plot;
    plot.draw(X, Y);
    plot.complete();
    bool flip = false;
    for (auto _ : state) {
        plot.resize((flip = !flip) ? QSize(640, 360) : QSize(640, 480));
        if (complete) {
            plot.complete();
        }
    }
}
BENCHMARK_CAPTURE(dense_resize, gui_thread, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(dense_resize, complete, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// One of the dense curves hidden and shown again from its legend entry.
void dense_hide(benchmark::State& state, bool complete) {
    const auto& [X, Y] = dense_curves();
    bench_plot::Plot plot;
    plot.draw(X, Y);
    plot.complete();
    bool shown = true;
    for (auto _ : state) {
        plot.set_shown(25, shown = !shown);
        if (complete) {
            plot.complete();
        }
    }
}
BENCHMARK_CAPTURE(dense_hide, gui_thread, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(dense_hide, complete, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The view moved (a pan): the same curves drawn at a new range.
void pan(benchmark::State& state, bool complete) {
    const auto [X, Y] = first(static_cast<std::size_t>(state.range(0)));
    bench_plot::Plot plot;
    plot.draw(X, Y);
    plot.complete();
    int k = 0;
    for (auto _ : state) {
        plot.pan(++k % 2 == 0 ? 0.1 : -0.1);
        if (complete) {
            plot.complete();
        }
    }
}
BENCHMARK_CAPTURE(pan, gui_thread, false)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(pan, complete, true)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// One live tick: a batch of 30 new points on the growing curve, then what the window's ~30 Hz
// refresh does. The live curve is one of the stored kind, so it stays inside their range.
void live_tick(benchmark::State& state) {
    const auto [X, Y] = first(static_cast<std::size_t>(state.range(0)));
    const auto& [all_x, all_y] = measured_curves();
    bench_plot::Plot plot;
    plot.draw(X, Y);
    std::size_t k = 0;
    plot.start_live(X.size());
    for (auto _ : state) {
        if (k + 30 > all_x[0].size()) {
            state.PauseTiming();
            plot.start_live(X.size());
            k = 0;
            state.ResumeTiming();
        }
        plot.add_live(all_x[0], all_y[0], k, k + 30);
        k += 30;
        plot.tick();
    }
}
BENCHMARK(live_tick)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// A live run of 3300 points at about a point a millisecond, fed from a worker thread the way the
// run controller batches them, with the 50 dense curves stored: started from the event loop as
// the Measure button starts it, and ended as a finished run ends, its curve stored and every
// curve drawn anew; with `shrink`, the results list then appears under the plot and the plot
// shrinks, as in the window. A 2 ms heartbeat timer on the GUI thread measures the longest wait of
// the event loop from the start to the end.
void live_run_stall(benchmark::State& state, bool shrink) {
    const auto& [X, Y] = dense_curves();
    const auto& [all_x, all_y] = measured_curves();
    Curves stored_x = X;
    Curves stored_y = Y;
    stored_x.push_back(all_x[1]);
    stored_y.push_back(all_y[1]);
    bench_plot::Plot plot;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plot.resize({640, 480});
        plot.draw(X, Y);
        plot.complete();
        state.ResumeTiming();
        std::mutex mutex;
        std::vector<std::pair<double, double>> pending;
        QObject receiver;
        std::atomic<bool> done = false;
        QThread* producer = QThread::create([&] {
            for (std::size_t k = 0; k < all_x[1].size(); ++k) {
                bool first_pending;
                {
                    const std::lock_guard lock(mutex);
                    first_pending = pending.empty();
                    pending.emplace_back(all_x[1][k], all_y[1][k]);
                }
                if (first_pending) {
                    QMetaObject::invokeMethod(
                        &receiver,
                        [&] {
                            std::vector<std::pair<double, double>> batch;
                            {
                                const std::lock_guard lock(mutex);
                                batch.swap(pending);
                            }
                            plot.add_live_points(batch);
                        },
                        Qt::QueuedConnection);
                }
                QThread::usleep(1000);
            }
            // The run's end: its curve joins the store; the results list takes its room from the plot.
            QMetaObject::invokeMethod(
                &receiver, [&] { plot.store(stored_x, stored_y); }, Qt::QueuedConnection);
            if (shrink) {
                QMetaObject::invokeMethod(
                    &receiver,
                    [&] {
                        plot.resize({640, 360});
                    },
                    Qt::QueuedConnection);
            }
            done = true;
        });
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(2);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        heartbeat.start();
        QMetaObject::invokeMethod(
            &receiver, [&] { plot.start_live(X.size()); }, Qt::QueuedConnection);
        producer->start();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        producer->wait();
        delete producer;
        // Long enough after the end for the heartbeat to see the last wait, and for a picture
        // drawn off the GUI thread to be put in place.
        const qint64 end = clock.nsecsElapsed();
        while (clock.nsecsElapsed() < end + 100'000'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        worst = std::max(worst, static_cast<double>(longest) / 1e6);
    }
    state.counters["longest_stall_ms"] = worst;
}
BENCHMARK_CAPTURE(live_run_stall, stored, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_run_stall, results_appear, true)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
