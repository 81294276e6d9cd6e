#include "sim/circuits.h"

#include <functional>
#include <utility>

namespace sim {
namespace {

// sim:resistor: DAC0 -> A0 -> 1 kOhm -> A1 -> 100 Ohm sense -> ground.
class ResistorCircuit final : public Circuit {
public:
    Solution solve(const Source& dac0, const Source&) override {
        const double current = dac0.volts / (dac0.ohms + COMPONENT_OHMS + SENSE_OHMS);
        Solution s;
        s.adc_volts = {dac0.volts - current * dac0.ohms, current * SENSE_OHMS, 0.0, 0.0};
        return s;
    }
};

// sim:loopback: A0 on DAC0, A1 on DAC1, D12 on a divider that halves DAC0, D11 grounded.
class LoopbackCircuit final : public Circuit {
public:
    Solution solve(const Source& dac0, const Source& dac1) override {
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
        : board_(parts, wiring) {}

    Solution solve(const Source& dac0, const Source& dac1) override { return board_.settle(dac0, dac1); }

private:
    numerics::Board board_;
};

std::unique_ptr<Circuit> board(const Parts& parts, const numerics::Diode& diode,
                               const numerics::Wiring& wiring) {
    return std::make_unique<BoardCircuit>(numerics::Parts{diode, parts.npn, parts.nmos, parts.conditions},
                                          wiring);
}

struct Entry {
    const char* name;
    std::function<std::unique_ptr<Circuit>(const Parts&)> make;
};

const std::vector<Entry>& entries() {
    using enum numerics::Circuit;
    static const std::vector<Entry> table = {
        {"resistor", [](const Parts&) { return std::make_unique<ResistorCircuit>(); }},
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
    for (const Entry& e : entries()) {
        if (name == e.name) {
            return e.make(parts);
        }
    }
    return nullptr;
}

} // namespace sim
