/*
 * Builds the simulated circuits by name and works out what the four ADC pins read for two DAC
 * outputs. The resistor and loopback are solved by formula, while the diode, LED and transistor
 * set-ups hand the work to a numerics::Board. For those, dissipation() gives the part's power from
 * a solution and heat_by() shifts its parameters, so a caller can solve, derive a temperature
 * rise, apply it and solve again. One table serves both the listing of names and the lookup.
 */
#include "sim/circuits.h"

#include "numerics/temperature.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

namespace sim {
namespace {

// sim:resistor: DAC0 -> A0 -> 1 kOhm -> A1 -> 100 Ohm sense -> ground; the calibration's
// sockets: open (no component), short (a wire) and resistor:OHMS.
class ResistorCircuit final : public Circuit {
public:
    explicit ResistorCircuit(double ohms)
        : ohms_(ohms) {}

    Solution solve(const Source& dac0, const Source&) override {
        // An infinite resistance marks the open socket: no current, so A0 sits at the full DAC
        // voltage and A1 at 0. With 3 V from an ideal source and 1000 Ohm, 3 / 1100 gives 2.73 mA
        // and A1 reads 0.273 V. A short still has the sense resistor in the divisor.
        const double current = std::isinf(ohms_) ? 0.0 : dac0.volts / (dac0.ohms + ohms_ + SENSE_OHMS);
        Solution s;
        s.adc_volts = {dac0.volts - current * dac0.ohms, current * SENSE_OHMS, 0.0, 0.0};
        return s;
    }

private:
    double ohms_;
};

// The power in the part under test from the pins, as each circuit is wired.
double part_power(const numerics::Wiring& wiring, const Solution& pins) {
    using enum numerics::Circuit;
    const auto& [a0, a1, d12, d11] = pins.adc_volts;
    switch (wiring.circuit) {
    case va:
        // The sense resistor carries the part's own current: with A0 at 0.8 V, A1 at 0.1 V and 100
        // Ohm, 0.7 V times 1 mA is 0.7 mW.
        return (a0 - a1) * a1 / wiring.sense_ohms;
    case npn_transfer:
        // Base voltage times base current plus collector voltage times collector current, the
        // emitter being at ground. Here A1 is the base and D11 the collector.
        return a1 * (a0 - a1) / wiring.base_ohms + d11 * (d12 - d11) / wiring.sense_ohms;
    case npn_output:
        // The pin pairs swap roles: D12 and D11 span the base resistor, A0 and A1 the collector
        // resistor.
        return d11 * (d12 - d11) / wiring.base_ohms + a1 * (a0 - a1) / wiring.sense_ohms;
    case nmos_transfer:
        // The gate carries no steady current, so only the drain counts.
        return d11 * (d12 - d11) / wiring.sense_ohms;
    case nmos_output:
        return a1 * (a0 - a1) / wiring.sense_ohms;
    }
    return 0.0;
}

// sim:loopback: A0 on DAC0, A1 on DAC1, D12 on a divider that halves DAC0, D11 grounded.
class LoopbackCircuit final : public Circuit {
public:
    Solution solve(const Source& dac0, const Source& dac1) override {
        // The divider's two halves in series load DAC0: 3 V behind 1000 Ohm gives 3 * 200 / 201 =
        // 2.985 V, and D12 reads half of that. Nothing loads DAC1, so its output resistance drops
        // no voltage.
        const double node0 =
            dac0.volts * 2.0 * LOOPBACK_DIVIDER_OHMS / (2.0 * LOOPBACK_DIVIDER_OHMS + dac0.ohms);
        Solution s;
        s.adc_volts = {node0, dac1.volts, node0 / 2.0, 0.0};
        return s;
    }
};

// One of the board's five circuits with a simulated part in it.
class BoardCircuit final : public Circuit {
public:
    BoardCircuit(const numerics::Parts& parts, const numerics::Wiring& wiring)
        : room_(parts)
        , board_(parts, wiring) {}

    Solution solve(const Source& dac0, const Source& dac1) override { return board_.settle(dac0, dac1); }

    double dissipation(const Solution& pins) const override { return part_power(board_.wiring(), pins); }

    // Starts from the room-temperature parts each time, so rises do not add up: heat_by(5)
    // followed by heat_by(8) leaves the part 8 K warmer, and heat_by(0) returns it to room
    // temperature.
    void heat_by(double rise) override {
        const double from = room_.conditions.kelvin;
        const double kelvin = from + rise;
        board_.set_parts({numerics::diode_at(room_.diode, from, kelvin),
                          numerics::npn_at(room_.npn, from, kelvin),
                          numerics::nmos_at(room_.nmos, from, kelvin),
                          {kelvin, room_.conditions.gmin}});
    }

private:
    // The parts as given, never changed; heat_by() depends on that.
    numerics::Parts room_;
    numerics::Board board_;
};

// The board has one diode slot, so the caller names the diode to put there; that is how the LED
// set-up uses the same wiring as the diode.
std::unique_ptr<Circuit> board(const Parts& parts, const numerics::Diode& diode,
                               const numerics::Wiring& wiring) {
    return std::make_unique<BoardCircuit>(numerics::Parts{diode, parts.npn, parts.nmos, parts.conditions},
                                          wiring);
}

// `make` builds a new circuit per call, so two users of one name share no solver state or
// temperature.
struct Entry {
    const char* name;
    std::function<std::unique_ptr<Circuit>(const Parts&)> make;
};

// Built once, on the first call. The order here is the order circuit_names() returns. In a wiring,
// the first resistance carries the diode, collector or drain current and the second is the base
// resistor, 0.0 where there is none.
const std::vector<Entry>& entries() {
    using enum numerics::Circuit;
    static const std::vector<Entry> table = {
        {"resistor", [](const Parts&) { return std::make_unique<ResistorCircuit>(COMPONENT_OHMS); }},
        {"diode",
         [](const Parts& p) {
             return board(p, p.diode, {va, SENSE_OHMS, 0.0});
         }},
        {"led",
         [](const Parts& p) {
             return board(p, p.led, {va, SENSE_OHMS, 0.0});
         }},
        {"npn",
         [](const Parts& p) {
             return board(p, p.diode, {npn_transfer, COLLECTOR_OHMS, BASE_OHMS});
         }},
        {"npn-output",
         [](const Parts& p) {
             return board(p, p.diode, {npn_output, COLLECTOR_OHMS, BASE_OHMS});
         }},
        {"nmos",
         [](const Parts& p) {
             return board(p, p.diode, {nmos_transfer, DRAIN_OHMS, 0.0});
         }},
        {"nmos-output",
         [](const Parts& p) {
             return board(p, p.diode, {nmos_output, DRAIN_OHMS, 0.0});
         }},
        {"loopback", [](const Parts&) { return std::make_unique<LoopbackCircuit>(); }},
    };
    return table;
}

} // namespace

std::vector<std::string> circuit_names() {
    std::vector<std::string> names;
    for (const Entry& e : entries()) {
        names.emplace_back(e.name);
    }
    return names;
}

std::unique_ptr<Circuit> make_circuit(const std::string& name, const Parts& parts) {
    // The calibration's sockets are not listed with the parts, but open by name.
    if (name == "open") {
        // Infinity is the value ResistorCircuit::solve() tests for.
        return std::make_unique<ResistorCircuit>(std::numeric_limits<double>::infinity());
    }
    if (name == "short") {
        return std::make_unique<ResistorCircuit>(0.0);
    }
    constexpr std::string_view RESISTOR = "resistor:";
    if (name.starts_with(RESISTOR)) {
        const std::string value = name.substr(RESISTOR.size());
        char* end = nullptr;
        // "resistor:4700" gives 4700 Ohm. An empty value leaves `end` null, "47k" stops at the k,
        // and "resistor:0" is refused because a wire has its own name, "short".
        const double ohms = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        if (end == nullptr || *end != '\0' || !std::isfinite(ohms) || ohms <= 0.0) {
            return nullptr;
        }
        return std::make_unique<ResistorCircuit>(ohms);
    }
    for (const Entry& e : entries()) {
        if (name == e.name) {
            return e.make(parts);
        }
    }
    return nullptr;
}

} // namespace sim
