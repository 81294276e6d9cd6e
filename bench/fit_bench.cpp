// The fits on curves of the simulated parts: the parameters the analysis reads off one curve, and
// the SPICE card fitted to it (a transistor's by least squares of the card simulated in the
// board's circuit, a diode's by the analysis's own fit of its equation).

#include "analysis/analysis.h"
#include "communication/operations.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
#include "sim/sim.h"
#include "spice/model.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr double SENSE_OHMS = 100.0, BASE_OHMS = 10000.0;

std::unique_ptr<communication::SerialLink> board(const char* port) {
    auto link = sim::open_simulated_link(port);
    communication::remote_mode(*link);
    communication::set_prescaler(*link, 8);
    communication::buffer_enable(*link);
    communication::set_average(*link, 20);
    return link;
}

// One curve of 331 points (a 10 mV step), as the window measures it, with its circuit.
spice::CurveInput curve(const std::string& measurement) {
    spice::CurveInput in{measurement, {}, SENSE_OHMS, 0, {}, 1, "", {}};
    if (measurement == "va") {
        in.curve = measure::va_char(*board("sim:diode"), 0, 3300, 10, SENSE_OHMS, false);
    } else if (measurement == "npn-transfer") {
        in.base_ohms = BASE_OHMS;
        in.curve = measure::npn_trans(*board("sim:npn"), BASE_OHMS, 0, 3300, 10, SENSE_OHMS);
    } else if (measurement == "npn-output") {
        in.base_ohms = BASE_OHMS;
        in.curve = measure::npn_output(*board("sim:npn-output"), BASE_OHMS, 0.02, 0, 3300, 10, SENSE_OHMS);
    } else if (measurement == "nmos-transfer") {
        in.curve = measure::nmos_transf(*board("sim:nmos"), 0, 3300, 10, SENSE_OHMS);
    } else {
        in.gate_mv = 1700;
        in.curve = measure::nmos_output(*board("sim:nmos-output"), 1700, 0, 3300, 10, SENSE_OHMS);
    }
    return in;
}

void parameters(benchmark::State& state, const char* measurement) {
    const spice::CurveInput in = curve(measurement);
    analysis::CurveContext context{measurement, 1, 1, SENSE_OHMS};
    context.x_sense_ohms = in.measurement == "npn-transfer" ? BASE_OHMS : 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::extract_parameters(in.curve, context));
    }
}

void card(benchmark::State& state, const char* measurement) {
    const spice::CurveInput in = curve(measurement);
    for (auto _ : state) {
        const spice::Model model = spice::fit_model({in});
        if (!model.error.empty()) {
            state.SkipWithError(model.error.c_str());
        }
        benchmark::DoNotOptimize(model);
    }
}

BENCHMARK_CAPTURE(parameters, va, "va")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parameters, npn_transfer, "npn-transfer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parameters, npn_output, "npn-output")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parameters, nmos_transfer, "nmos-transfer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parameters, nmos_output, "nmos-output")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(card, va, "va")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(card, npn_transfer, "npn-transfer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(card, npn_output, "npn-output")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(card, nmos_transfer, "nmos-transfer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(card, nmos_output, "nmos-output")->Unit(benchmark::kMillisecond);

} // namespace
