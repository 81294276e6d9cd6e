#pragma once

// How the command line opens the board's port: the wait after opening and the DTR choice for real
// boards, and the simulated boards with the knobs of a real one (restart on opening, a latency
// timer, a replug, settling, self-heating, converter errors). Also the ports command, with --long for what
// the system tells about each port.

#include "cli/app.h"
#include "cli/options.h"
#include "communication/ports.h"
#include "communication/serial_link.h"
#include "measure/run.h"
#include "sim/sim.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The options a measurement command takes a value for, beside its fields.
inline constexpr const char* LINK_OPTIONS[] = {"open-wait",    "dtr",        "restart-on-open", "latency",
                                               "replug-after", "settle-us",  "adc-gain",        "adc-offset",
                                               "dac-gain",     "dac-offset", "self-heating"};

struct LinkSettings {
    std::chrono::milliseconds open_wait{0};
    communication::OpenOptions opening;
    // For the simulated boards (--simulate): the knobs that make them behave like real ones.
    std::chrono::milliseconds restart_on_open{0};
    std::chrono::milliseconds latency{0};
    long replug_after = -1;
    sim::Analogue analogue; // settling, self-heating and converter errors
};

// Reads --open-wait, --dtr and the simulated boards' knobs; InvalidInput for a value out of range,
// or a simulated board's knob without --simulate.
LinkSettings read_link_settings(const Options& opts);

// Opens real ports as `link` says, and with --simulate the simulated boards with the noise
// `seed`, at a real board's pace with --paced; with `part_seed` they hold that part of a lot.
measure::LinkOpener link_opener(const Options& opts, const LinkSettings& link, std::uint64_t seed,
                                std::optional<std::uint64_t> part_seed = {});

// What the system tells about `port` (its stable name, its bridge's serial number).
communication::PortInfo describe_port(const std::string& port);

// The help's rows for these options.
std::vector<std::pair<std::string, std::string>> link_help();

// `vantrel-cli ports [--long] [--simulate]`.
int list_ports(Environment& env, const Options& opts);

} // namespace cli
