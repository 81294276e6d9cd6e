#pragma once

// Where the screens get their port lists and links from. The window holds one of these, so the
// program can add the simulated boards and the tests can wrap every link they open.

#include "communication/ports.h"
#include "gui/board_memory.h"
#include "measure/run.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {

struct LinkFactory {
    std::function<std::vector<std::string>()> ports; // names for the port lists, in order
    measure::LinkOpener open;                        // called on the run's worker thread
    // The noise seed of the simulated board a port name opens, which a curve's settings keep;
    // empty for real hardware. Empty function: no simulated boards.
    std::function<std::optional<std::uint64_t>(const std::string& port)> simulated_seed = {};
    // Names that are in every list whatever the system has (added by the user, the simulated
    // boards): known without asking the system, so the lists can be sized before they open.
    std::vector<std::string> fixed_names = {};
    // With --part-seed: the part of a lot the simulated boards hold (sim/lot.h), the same on every
    // board; a session takes the next part after each one it adds, as a hand takes the next from
    // the bag. Null: the nominal parts.
    std::shared_ptr<std::atomic<std::uint64_t>> simulated_part = {};
    // What the system tells about each name: maker, product, serial number, stable name. Empty
    // function: nothing is known but the names.
    std::function<std::vector<communication::PortInfo>(const std::vector<std::string>&)> describe = {};
    // Opens with the modem lines as the options say, on the run's worker thread. Empty function:
    // `open`, and the options are not applied.
    std::function<std::unique_ptr<communication::SerialLink>(const std::string&,
                                                             const communication::OpenOptions&)>
        open_with = {};
    // Where a board is now (communication::find_board). Empty function: at its port while listed.
    std::function<std::optional<communication::PortInfo>(const communication::BoardIdentity&)> find = {};
    // How each board's port is opened, remembered per board: for the session unless the program
    // gives it a file.
    std::shared_ptr<BoardMemory> boards = std::make_shared<BoardMemory>();
};

// The serial ports present on the machine.
LinkFactory hardware_links();

// `real`'s ports followed by `names` the system does not list (a pseudo-terminal, rfcomm, a
// network serial bridge), each once; they open as serial ports.
LinkFactory with_extra_ports(LinkFactory real, std::vector<std::string> names);

// What the simulated boards do beside answering: a real board's pace, and the ways a real board
// behind a USB-serial bridge differs (sim::Faults).
struct SimulatedKnobs {
    bool paced = false;
    std::chrono::milliseconds restart_on_open{0};
    std::chrono::milliseconds latency{0};
    long replug_after = -1;
    std::optional<std::uint64_t> part_seed = {}; // part N of a lot (--part-seed); empty: the nominal parts
    // Settling, self-heating and converter errors: each knob's option name and value, in the order
    // given (sim::set_analogue_knob).
    std::vector<std::pair<std::string, std::string>> analogue{};
};

// The analogue knobs' option names and their help lines ({"--settle-us US", "what it does"}).
std::vector<std::string> analogue_knob_names();
std::vector<std::pair<std::string, std::string>> analogue_knob_help();

// `real`'s ports followed by the simulated boards; "sim:" names open in-process. Paced boards
// answer at a real board's pace (wire speed and conversion time). With `part_seed` they hold
// that part of a lot, and then the next as a session moves on.
LinkFactory with_simulated_boards(LinkFactory real, bool paced, std::optional<std::uint64_t> part_seed = {});
// The same with the knobs of a real board. A board that is replugged is one board for the
// window's life, so it comes back once, as a real one does (and holds the part it was made with).
// std::invalid_argument, with a message for the user, for an analogue knob out of range.
LinkFactory with_simulated_boards(LinkFactory real, const SimulatedKnobs& knobs);

// The part of a lot the simulated boards hold now; empty for the nominal parts.
std::optional<std::uint64_t> simulated_part(const LinkFactory& links);

// `links`' description of one port: its name alone when nothing more is known.
communication::PortInfo describe_port(const LinkFactory& links, const std::string& port);

// The opener a run uses for a board whose port opens with `opening`.
measure::LinkOpener opener_for(const LinkFactory& links, const communication::OpenOptions& opening);

} // namespace gui
