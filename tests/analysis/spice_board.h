#pragma once

// The board's circuits simulated by ngspice, read the way the board reads them: the node voltages
// of a netlist in spice/ with a model card, turned into 12-bit codes with Gaussian noise and
// truncation, and into a curve with the procedures' own formulas.

#include "measure/curve.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace spice_test {

// The node voltages of one DC sweep of DAC0 from 0 to 3.3 V in 1 mV steps: nodes[name][mv].
struct Sweep {
    std::map<std::string, std::vector<double>> nodes; // "a0", "a1", "d12", "d11", "p1", ...
    const std::vector<double>& operator[](const std::string& node) const;
};

// Runs ngspice in batch mode on spice/<netlist>.cir with `card` as its part.lib. Fails the
// current test (and returns an empty sweep) when ngspice cannot be run or its output read.
// `resistors` puts other resistors in its place: each line of the netlist that begins with a
// key ("RBASE") is given that value ("47k").
Sweep simulate(const std::string& netlist, const std::string& card,
               const std::map<std::string, std::string>& resistors = {});

// One reading of `volts` by the board's converter: floor(4096 V / 3.3 V + noise), held to 0..4095.
class Converter {
public:
    Converter(double noise_lsb, std::uint64_t seed);
    int read(double volts);

private:
    double gaussian();
    double noise_lsb_;
    std::mt19937_64 rng_;
};

// The curve each procedure returns, from the sweep's nodes at the set-points start, start + step, ...
// below 3300 mV. Resistances in ohms.
measure::Curve va_curve(const Sweep& s, Converter& adc, int step, double sense_ohms);
measure::Curve npn_transfer_curve(const Sweep& s, Converter& adc, int step, double base_ohms,
                                  double collector_ohms);
measure::Curve npn_output_curve(const Sweep& s, Converter& adc, int step, double collector_ohms);
measure::Curve nmos_transfer_curve(const Sweep& s, Converter& adc, int step, double drain_ohms);
measure::Curve nmos_output_curve(const Sweep& s, Converter& adc, int step, double drain_ohms);

} // namespace spice_test
