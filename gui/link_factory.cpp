/*
 * Supplies the functions through which the window lists, describes, finds and opens ports. A chain
 * starts with hardware_links; with_extra_ports and with_simulated_boards take a factory by value,
 * capture its functions in closures and return it with new ones that fall back on the captured
 * ones. In the simulated layer the port name decides at every call whether the simulator or the
 * wrapped factory answers. The part number and the kept boards sit behind shared pointers, so
 * copies of a factory and openers already handed out see the same state.
 */
#include "gui/link_factory.h"

#include "communication/serial_link.h"
#include "sim/sim.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace gui {
namespace {

// Every simulated board of the window makes the same noise, so a run can be repeated.
constexpr std::uint64_t SIMULATED_SEED = 1;

communication::PortInfo simulated_port(const std::string& name) {
    communication::PortInfo info;
    info.name = info.device = name;
    info.manufacturer = "Vantrel";
    info.description = "simulated board";
    return info;
}

// The boards that must stay the same board from one run to the next (one that is replugged comes
// back once): made at their first opening, kept for the window's life. Opened on the runs'
// worker threads.
class KeptBoards {
public:
    KeptBoards(sim::Faults faults, std::shared_ptr<std::atomic<std::uint64_t>> part)
        : faults_(std::move(faults))
        , part_(std::move(part)) {}

    // The lock is held from the lookup to the end of the board's own open, so two worker threads
    // asking for a new port together cannot make two boards. The part number is read when the
    // board is made; a later change of the counter leaves a kept board as it is.
    std::unique_ptr<communication::SerialLink> open(const std::string& port) {
        const std::lock_guard lock(mutex_);
        auto found = boards_.find(port);
        if (found == boards_.end()) {
            // The first `port` is the map's key, the rest are the board's constructor arguments:
            // the board is built inside its map node and stays at that address while others are
            // added.
            found = boards_
                        .try_emplace(port, port, faults_, SIMULATED_SEED,
                                     part_ ? std::optional(part_->load()) : std::nullopt)
                        .first;
        }
        return found->second.open();
    }

private:
    sim::Faults faults_;
    // Shared with the factory's simulated_part; null for the nominal parts.
    std::shared_ptr<std::atomic<std::uint64_t>> part_;
    std::mutex mutex_;
    std::map<std::string, sim::SimulatedBoard> boards_;
};

} // namespace

LinkFactory hardware_links() {
    // The two values fill `ports` and `open`; fields not set below keep their defaults, so there
    // is no simulated seed and no part.
    LinkFactory links{communication::available_ports, communication::open_serial_link};
    links.describe = [](const std::vector<std::string>& names) {
        return communication::describe_ports(names);
    };
    links.open_with = communication::open_serial_link_with;
    links.find = [](const communication::BoardIdentity& board) { return communication::find_board(board); };
    return links;
}

LinkFactory with_extra_ports(LinkFactory real, std::vector<std::string> names) {
    std::vector<std::string> fixed = std::move(real.fixed_names);
    // Copies the names, so it has to stand before the closure below moves them away.
    fixed.insert(fixed.end(), names.begin(), names.end());
    auto ports = [list = std::move(real.ports), names = std::move(names)] {
        // The system is asked again at every call, so a port plugged in later shows up. Names are
        // checked against the growing list: a system list of ttyUSB0 with the extras ttyUSB0,
        // rfcomm0, rfcomm0 gives ttyUSB0, rfcomm0.
        std::vector<std::string> all = list ? list() : std::vector<std::string>{};
        for (const std::string& name : names) {
            if (std::find(all.begin(), all.end(), name) == all.end()) {
                all.push_back(name);
            }
        }
        return all;
    };
    real.ports = ports;
    real.fixed_names = std::move(fixed);
    return real;
}

std::vector<std::string> analogue_knob_names() {
    return {std::begin(sim::ANALOGUE_KNOBS), std::end(sim::ANALOGUE_KNOBS)};
}

std::vector<std::pair<std::string, std::string>> analogue_knob_help() {
    return sim::analogue_knob_help();
}

LinkFactory with_simulated_boards(LinkFactory real, bool paced, std::optional<std::uint64_t> part_seed) {
    // The other knobs keep their defaults; replug_after stays -1, so boards opened this way are
    // not kept.
    return with_simulated_boards(std::move(real), SimulatedKnobs{.paced = paced, .part_seed = part_seed});
}

LinkFactory with_simulated_boards(LinkFactory real, const SimulatedKnobs& knobs) {
    sim::Faults faults;
    faults.paced = knobs.paced;
    faults.restart_on_open = knobs.restart_on_open;
    faults.latency = knobs.latency;
    faults.replug_after_bytes = knobs.replug_after;
    // One counter for the openers, the kept boards and the returned factory: a number stored
    // through simulated_part reaches the next board that is made.
    auto part = knobs.part_seed ? std::make_shared<std::atomic<std::uint64_t>>(*knobs.part_seed) : nullptr;
    // Must finish before `faults` is copied into the kept boards and the opener below; a knob set
    // later would not reach them.
    for (const auto& [name, value] : knobs.analogue) {
        sim::set_analogue_knob(faults.analogue, name, value);
    }
    // Zero or more bytes means the board goes away and has to be the same one when reopened. The
    // default of -1 leaves this null, and openings go through sim::open_simulated_link instead.
    std::shared_ptr<KeptBoards> kept =
        knobs.replug_after >= 0 ? std::make_shared<KeptBoards>(faults, part) : nullptr;

    auto ports = [list = real.ports] {
        std::vector<std::string> names = list ? list() : std::vector<std::string>{};
        for (std::string& name : sim::simulated_ports()) {
            names.push_back(std::move(name));
        }
        for (std::string& name : sim::calibration_socket_ports()) {
            names.push_back(std::move(name));
        }
        return names;
    };
    // Without kept boards the counter is read at every opening, so the next opening follows a
    // session that has moved on to another part.
    auto open_simulated = [faults, kept, part](const std::string& port) {
        return kept ? kept->open(port)
                    : sim::open_simulated_link(port, faults, SIMULATED_SEED,
                                               part ? std::optional(part->load()) : std::nullopt);
    };
    // The wrapped factory's `open` is called without a test for an empty function, so it must be
    // set.
    auto open = [open_real = real.open, open_simulated](const std::string& port) {
        return sim::is_simulated_port(port) ? open_simulated(port) : open_real(port);
    };
    // A simulated board has no modem lines, like a pseudo-terminal: the options change nothing.
    auto open_with = [open_real = real.open, with_real = real.open_with,
                      open_simulated](const std::string& port, const communication::OpenOptions& opening) {
        if (sim::is_simulated_port(port)) {
            return open_simulated(port);
        }
        return with_real ? with_real(port, opening) : open_real(port);
    };
    // The same constant that open_simulated passes on, so the seed kept with a curve is the one
    // its noise came from.
    auto seed = [real_seed = real.simulated_seed](const std::string& port) -> std::optional<std::uint64_t> {
        if (sim::is_simulated_port(port)) {
            return SIMULATED_SEED;
        }
        return real_seed ? real_seed(port) : std::nullopt;
    };
    // The answer has one entry per name, in the order asked. For sim:a, ttyUSB0, sim:b, ttyUSB1
    // the wrapped function is asked about the two tty names, and its answers go back to the second
    // and fourth places. This relies on it answering in order; if it returns too few, the last
    // real names are described by name alone.
    auto describe = [real_describe = real.describe](const std::vector<std::string>& names) {
        std::vector<std::string> real_names;
        for (const std::string& name : names) {
            if (!sim::is_simulated_port(name)) {
                real_names.push_back(name);
            }
        }
        std::vector<communication::PortInfo> described =
            real_describe ? real_describe(real_names) : std::vector<communication::PortInfo>{};
        std::vector<communication::PortInfo> infos;
        std::size_t next = 0;
        for (const std::string& name : names) {
            if (sim::is_simulated_port(name)) {
                infos.push_back(simulated_port(name));
            } else if (next < described.size()) {
                infos.push_back(described[next++]);
            } else {
                infos.push_back({.name = name, .device = name});
            }
        }
        return infos;
    };
    // A simulated board is always there, under the name it always has.
    auto find = [real_find = real.find](
                    const communication::BoardIdentity& board) -> std::optional<communication::PortInfo> {
        if (sim::is_simulated_port(board.port)) {
            return simulated_port(board.port);
        }
        return real_find ? real_find(board) : std::nullopt;
    };
    std::vector<std::string> fixed = std::move(real.fixed_names);
    for (std::string& name : sim::simulated_ports()) {
        fixed.push_back(std::move(name));
    }
    // Replaced last, when the closures above hold their copies of the old functions. Setting
    // real.open before open_with captured it would make the fallback there call the wrapper.
    real.ports = ports;
    real.open = open;
    real.open_with = open_with;
    real.simulated_seed = seed;
    real.describe = describe;
    real.find = find;
    real.fixed_names = std::move(fixed);
    real.simulated_part = part;
    return real;
}

std::optional<std::uint64_t> simulated_part(const LinkFactory& links) {
    return links.simulated_part ? std::optional(links.simulated_part->load()) : std::nullopt;
}

// The bare name is the answer in three cases: no describe function, an empty port name (not asked
// about), or an empty reply.
communication::PortInfo describe_port(const LinkFactory& links, const std::string& port) {
    if (links.describe && !port.empty()) {
        std::vector<communication::PortInfo> infos = links.describe({port});
        if (!infos.empty()) {
            return infos.front();
        }
    }
    communication::PortInfo info;
    info.name = info.device = port;
    return info;
}

// Falls back on plain `open` when `dtr` tests false or the factory cannot apply options. Otherwise
// the closure holds copies of the function and the options, so it can run on a worker thread after
// `links` is gone.
measure::LinkOpener opener_for(const LinkFactory& links, const communication::OpenOptions& opening) {
    if (!opening.dtr || !links.open_with) {
        return links.open;
    }
    return
        [open_with = links.open_with, opening](const std::string& port) { return open_with(port, opening); };
}

} // namespace gui
