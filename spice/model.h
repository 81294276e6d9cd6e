#pragma once

// SPICE model cards fitted to measured curves: the card that, simulated in the board's own
// circuit, reproduces what was measured. A diode or LED from VA curves gives D(IS N RS), an
// N-MOSFET from transfer and output curves NMOS(LEVEL=1 VTO KP LAMBDA), an NPN transistor from
// transfer and output curves NPN(IS BF VAF IKF) (IS from the base voltages a transfer curve's
// readings keep, BF and the high-current knee IKF from transfer curves, VAF from output curves).
// Pure functions of curves: no board, no toolkit.

#include "analysis/analysis.h"
#include "communication/commands.h"
#include "measure/curve.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spice {

// Settings of a run as the command line names them, in the order they are to be listed.
using Settings = std::vector<std::pair<std::string, std::string>>;

// One measured curve and the circuit it was measured in.
struct CurveInput {
    std::string measurement;    // "va", "npn-transfer", "npn-output", "nmos-transfer", "nmos-output"
    measure::Curve curve;       // the procedures' units, mV and mA: any multipliers already undone
    double sense_ohms = 0;      // the VA sense resistor, the collector resistor or the drain resistor
    double base_ohms = 0;       // NPN transfer and output: the base resistor
    std::optional<int> gate_mv; // N-MOS output: the gate set-point DAC 1 held, mV
    // Where the curve came from, for the card's comments.
    int number = 1; // the curve's number in its store or record, from 1
    std::string port;
    Settings settings;
};

enum class Device { none, diode, npn, nmos };

// One value of the card.
struct ModelValue {
    std::string name;       // "IS", "N", "RS", "BF", "VAF", "IKF", "VTO", "KP", "LAMBDA"
    std::string unit;       // "A", "", "ohm", "V", "A/V^2", "1/V"
    double value = 0;       // as the card states it; VAF left out (infinite) is +infinity
    double uncertainty = 0; // about 95 % (two standard errors of the fit); 0 for a default
    bool fitted = false;    // false: the SPICE default, and `note` says why
    std::string note;       // why a default, or a caveat ("poorly determined by these curves")
};

// How far the measured points lie from the card simulated in the board's circuit: each point's
// distance to the nearest point of the simulated curve, each axis in units of its full scale
// (the largest magnitude the measured curve reaches on it), in percent.
struct FitQuality {
    double max_percent = 0;
    double rms_percent = 0;
    std::size_t points = 0;
};

// A card whose largest deviation from its curves exceeds this (in % of full scale) misses them:
// it is still the best fit, but it does not reproduce what was measured.
inline constexpr double MISS_PERCENT = 2.0;

// One input curve as the fit used it.
struct CurveFit {
    CurveInput input; // the curve as given (its points with non-finite values left out)
    // NPN output: the drive DAC 1 held behind the base resistor, found by the fit (the curve does
    // not record it), in mV.
    std::optional<double> base_drive_mv;
    // A VA curve the analysis calls linear: its resistance, and no diode card.
    std::optional<analysis::Parameter> resistance;
    FitQuality quality;
};

struct Model {
    Device device = Device::none;   // none: no card (see `error`, or the curves' resistances)
    std::string error;              // why there is no model at all; empty otherwise
    std::vector<ModelValue> values; // in the card's order
    std::vector<CurveFit> curves;   // one per input curve, in the input's order
    FitQuality quality;             // over every point of every curve
    double birge = 0;               // rms of the residuals in units of the readings' resolution
};

// The kind of part whose card curves of `measurement` give ("va" a diode, "nmos-output" an
// N-MOSFET, ...); Device::none for a measurement that gives no card.
Device card_device(std::string_view measurement);

// Fits one card to curves of one part: VA curves of one diode; N-MOS transfer and/or output
// curves of one transistor; NPN transfer and/or output curves of one transistor. The start is
// what `analysis::extract_parameters` reads off each curve; the card is then refined by weighted
// least squares of the card, simulated in each curve's circuit, against the measured points.
// VA curves the analysis calls linear give no card but their resistances. A stop request ends
// the fit at its next evaluation: no card, and `error` says it was stopped.
Model fit_model(const std::vector<CurveInput>& curves, const std::stop_token& stop = {});

// The card of a fitted model simulated in the circuit of its curve `index`, DAC 0 swept from
// `from_mv` up to `to_mv` in steps of `step_mv`: the curve the procedure would read from it,
// without noise or quantisation. Empty without a card or for an index out of range.
measure::Curve simulate(const Model& model, std::size_t index, int from_mv = 0,
                        int to_mv = communication::FULL_SCALE_MV, int step_mv = 1);

// The distance of each measured point from the simulated curve (a polyline), as FitQuality
// states it.
FitQuality fit_quality(const measure::Curve& measured, const measure::Curve& simulated);

} // namespace spice
