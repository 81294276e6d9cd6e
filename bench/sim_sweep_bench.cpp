// A 3300-point sweep on each simulated component, unpaced: how much the simulator costs a test.

#include "communication/operations.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
#include "sim/sim.h"

#include <benchmark/benchmark.h>

namespace {

// Each benchmark below calls this on the link it has just opened and before its sweep, so all of
// them run with the same prescaler (8) and averaging (20) and their times stay comparable.
void configure(communication::SerialLink& link) {
    communication::remote_mode(link);
    communication::set_prescaler(link, 8);
    communication::buffer_enable(link);
    communication::set_average(link, 20);
}

void va_sweep(benchmark::State& state, const char* port) {
    for (auto _ : state) {
        // Opened inside the timed loop: each pass sweeps a newly opened link, and the figure
        // includes opening and configuring it.
        auto link = sim::open_simulated_link(port);
        configure(*link);
        // Nothing else uses the result, so DoNotOptimize keeps the compiler from discarding it.
        benchmark::DoNotOptimize(measure::va_char(*link, 0, 3300, 1, 100.0, false));
    }
}

void nmos_sweep(benchmark::State& state) {
    for (auto _ : state) {
        auto link = sim::open_simulated_link("sim:nmos");
        configure(*link);
        benchmark::DoNotOptimize(measure::nmos_transf(*link, 0, 3300, 1, 100.0));
    }
}

void npn_sweep(benchmark::State& state) {
    for (auto _ : state) {
        auto link = sim::open_simulated_link("sim:npn");
        configure(*link);
        benchmark::DoNotOptimize(measure::npn_trans(*link, 10000.0, 0, 3300, 1, 100.0));
    }
}

void npn_output_sweep(benchmark::State& state) {
    for (auto _ : state) {
        auto link = sim::open_simulated_link("sim:npn-output");
        configure(*link);
        benchmark::DoNotOptimize(measure::npn_output(*link, 10000.0, 0.02, 0, 3300, 1, 100.0));
    }
}

// The second argument only labels the case, reported as va_sweep/resistor; the string after it is
// the port passed in. With no iteration count set, the library picks one.
BENCHMARK_CAPTURE(va_sweep, resistor, "sim:resistor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(va_sweep, diode, "sim:diode")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(va_sweep, led, "sim:led")->Unit(benchmark::kMillisecond);
BENCHMARK(nmos_sweep)->Unit(benchmark::kMillisecond);
BENCHMARK(npn_sweep)->Unit(benchmark::kMillisecond);
BENCHMARK(npn_output_sweep)->Unit(benchmark::kMillisecond);

} // namespace
