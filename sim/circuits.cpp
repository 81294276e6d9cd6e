#include "sim/circuits.h"

#include "sim/devices.h"
#include "sim/solve.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace sim {
namespace {

// Node voltages are searched within this window: wide enough to hold every solution of these
// circuits (they are powered from 0 to 3.3 V), with room for the solver's first guesses.
constexpr double LOW_BRACKET = -1.0;
constexpr double HIGH_BRACKET = 4.5;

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

// sim:diode and sim:led: DAC0 -> A0 -> anode, cathode -> A1 -> 100 Ohm sense -> ground.
class DiodeCircuit final : public Circuit {
public:
    explicit DiodeCircuit(const Diode& diode)
        : diode_(diode) {}

    Solution solve(const Source& dac0, const Source&) override {
        const double loop_ohms = dac0.ohms + SENSE_OHMS + diode_.series_ohms;
        // The junction voltage: source = Vj + I(Vj) * loop, a rising function of Vj.
        auto residual = [&](double vj) {
            const CurrentSlope j = diode_.junction(vj);
            return CurrentSlope{(vj + j.current * loop_ohms - dac0.volts) / loop_ohms,
                                (1.0 + j.slope * loop_ohms) / loop_ohms};
        };
        junction_ = solve_bracketed(residual, LOW_BRACKET, HIGH_BRACKET, junction_);
        const double current = diode_.junction(junction_).current;
        Solution s;
        s.adc_volts = {dac0.volts - current * dac0.ohms, current * SENSE_OHMS, 0.0, 0.0};
        s.residual_amps = std::fabs(residual(junction_).current);
        return s;
    }

private:
    Diode diode_;
    double junction_ = 0.5;
};

// The NPN set-ups: the base is fed through BASE_OHMS from one source, the collector through
// COLLECTOR_OHMS from another, the emitter is grounded.
//   sim:npn:        base from DAC0, collector from the rail. A0/A1 across the base resistor,
//                   D12/D11 across the collector resistor.
//   sim:npn-output: base from DAC1, collector from DAC0. A0/A1 across the collector resistor,
//                   D12/D11 across the base resistor.
class NpnCircuit final : public Circuit {
public:
    NpnCircuit(const Npn& npn, bool output_wiring)
        : npn_(npn)
        , output_wiring_(output_wiring) {}

    Solution solve(const Source& dac0, const Source& dac1) override {
        const Source base_source = output_wiring_ ? dac1 : dac0;
        const Source collector_source = output_wiring_ ? dac0 : Source{RAIL_VOLTS, 0.0};
        const double rb = base_source.ohms + BASE_OHMS;
        const double rc = collector_source.ohms + COLLECTOR_OHMS;
        const Npn& q = npn_;

        // Collector node for a given base voltage: the collector current rises as the collector
        // voltage rises, so the node equation falls monotonically.
        auto collector_for = [&](double vb) {
            auto node = [&](double vc) {
                const Npn::Currents c = q.currents(vb, vb - vc);
                return CurrentSlope{(collector_source.volts - vc) / rc - c.collector,
                                    -1.0 / rc + c.dcoll_dvbc};
            };
            collector_ = solve_bracketed(node, LOW_BRACKET, HIGH_BRACKET, collector_);
            return collector_;
        };
        // Base node, with the collector node solved inside: Newton on one node equation at a
        // time, each kept within its bracket.
        auto base_node = [&](double vb) {
            const double vc = collector_for(vb);
            const Npn::Currents c = q.currents(vb, vb - vc);
            // d vc / d vb from the collector equation held at zero.
            const double dnode_dvc = -1.0 / rc + c.dcoll_dvbc;
            const double dnode_dvb = -(c.dcoll_dvbe + c.dcoll_dvbc);
            const double dvc_dvb = dnode_dvc != 0.0 ? -dnode_dvb / dnode_dvc : 0.0;
            const double dib_dvb = c.dbase_dvbe + c.dbase_dvbc * (1.0 - dvc_dvb);
            return CurrentSlope{(base_source.volts - vb) / rb - c.base, -1.0 / rb - dib_dvb};
        };
        base_ = solve_bracketed(base_node, LOW_BRACKET, HIGH_BRACKET, base_);
        const double vc = collector_for(base_);
        const Npn::Currents c = q.currents(base_, base_ - vc);

        const double base_top = base_source.volts - c.base * base_source.ohms;
        const double collector_top = collector_source.volts - c.collector * collector_source.ohms;
        Solution s;
        if (output_wiring_) {
            s.adc_volts = {collector_top, vc, base_top, base_};
        } else {
            s.adc_volts = {base_top, base_, collector_top, vc};
        }
        s.residual_amps = std::max(std::fabs((base_source.volts - base_) / rb - c.base),
                                   std::fabs((collector_source.volts - vc) / rc - c.collector));
        return s;
    }

private:
    Npn npn_;
    bool output_wiring_;
    double base_ = 0.6;
    double collector_ = 3.0;
};

// The N-MOS set-ups: the gate draws no current, the drain is fed through DRAIN_OHMS.
//   sim:nmos:        gate on DAC0 (A0), drain from the rail; D12/D11 across the drain resistor.
//   sim:nmos-output: gate on DAC1, drain from DAC0; A0/A1 across the drain resistor.
class NmosCircuit final : public Circuit {
public:
    NmosCircuit(const Nmos& nmos, bool output_wiring)
        : nmos_(nmos)
        , output_wiring_(output_wiring) {}

    Solution solve(const Source& dac0, const Source& dac1) override {
        const double gate = output_wiring_ ? dac1.volts : dac0.volts;
        const Source supply = output_wiring_ ? dac0 : Source{RAIL_VOLTS, 0.0};
        const double rd = supply.ohms + DRAIN_OHMS;
        const Nmos& m = nmos_;
        auto node = [&](double vd) {
            const CurrentSlope id = m.drain(gate, std::max(vd, 0.0));
            return CurrentSlope{(supply.volts - vd) / rd - id.current, -1.0 / rd - id.slope};
        };
        drain_ = solve_bracketed(node, 0.0, std::max(supply.volts, 0.0), drain_);
        const double id = m.drain(gate, drain_).current;
        const double top = supply.volts - id * supply.ohms;
        Solution s;
        if (output_wiring_) {
            s.adc_volts = {top, drain_, 0.0, 0.0};
        } else {
            s.adc_volts = {gate, 0.0, top, drain_};
        }
        s.residual_amps = std::fabs(node(drain_).current);
        return s;
    }

private:
    Nmos nmos_;
    bool output_wiring_;
    double drain_ = 3.0;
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

struct Entry {
    const char* name;
    std::function<std::unique_ptr<Circuit>(const Components&)> make;
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"resistor", [](const Components&) { return std::make_unique<ResistorCircuit>(); }},
        {"diode", [](const Components& c) { return std::make_unique<DiodeCircuit>(c.diode); }},
        {"led", [](const Components& c) { return std::make_unique<DiodeCircuit>(c.led); }},
        {"npn", [](const Components& c) { return std::make_unique<NpnCircuit>(c.npn, false); }},
        {"npn-output", [](const Components& c) { return std::make_unique<NpnCircuit>(c.npn, true); }},
        {"nmos", [](const Components& c) { return std::make_unique<NmosCircuit>(c.nmos, false); }},
        {"nmos-output", [](const Components& c) { return std::make_unique<NmosCircuit>(c.nmos, true); }},
        {"loopback", [](const Components&) { return std::make_unique<LoopbackCircuit>(); }},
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

std::unique_ptr<Circuit> make_circuit(const std::string& name, const Components& components) {
    for (const Entry& e : entries()) {
        if (name == e.name) {
            return e.make(components);
        }
    }
    return nullptr;
}

} // namespace sim
