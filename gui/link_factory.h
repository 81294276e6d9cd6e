#pragma once

// Where the screens get their port lists and links from. The window holds one of these, so the
// program can add the simulated boards and the tests can wrap every link they open.

#include "measure/run.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
};

// The serial ports present on the machine.
LinkFactory hardware_links();

// `real`'s ports followed by `names` the system does not list (a pseudo-terminal, rfcomm, a
// network serial bridge), each once; they open as serial ports.
LinkFactory with_extra_ports(LinkFactory real, std::vector<std::string> names);

// `real`'s ports followed by the simulated boards; "sim:" names open in-process. Paced boards
// answer at a real board's speed (wire speed and conversion time). With `part_seed` they hold
// that part of a lot, and then the next as a session moves on.
LinkFactory with_simulated_boards(LinkFactory real, bool paced, std::optional<std::uint64_t> part_seed = {});

// The part of a lot the simulated boards hold now; empty for the nominal parts.
std::optional<std::uint64_t> simulated_part(const LinkFactory& links);

} // namespace gui
