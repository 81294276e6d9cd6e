#pragma once

// Serving the simulated board on a pseudo-terminal, for vantrel-board-sim.

#include "sim/sim.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

struct BoardSimOptions {
    std::string model = "diode"; // a circuit name, without "sim:"
    std::uint64_t seed = 1;
    Faults faults;
    // A symbolic link kept pointing at the board's pseudo-terminal, across a replug too, as a
    // stable name in /dev/serial/by-id does; removed when the board goes away or the program ends.
    std::string alias;
    bool version = false; // print the version and serve nothing
    bool help = false;    // print the usage and serve nothing
};

// Reads the program's arguments (without the program name). std::invalid_argument with a
// message for the user on anything it does not understand.
BoardSimOptions parse_board_sim_options(const std::vector<std::string>& args);

// The usage text of vantrel-board-sim, and its --help: the usage and every option described.
std::string board_sim_usage();
std::string board_sim_help();

// Opens a pseudo-terminal in raw mode, writes its device path and a newline to `announce` (and
// flushes), then answers the host until `stop` turns true or the unplug fault ends it. After a
// replug the new pseudo-terminal's path follows on a line of its own. With restart_on_open, the
// host's opening of the terminal side restarts the board, unless the host kept DTR raised when it
// last closed the port (a pseudo-terminal has no modem lines: the hang-up-on-close setting it
// closed with stands for DTR, as on a real port it drops DTR or leaves it).
// std::runtime_error when the pseudo-terminal or the alias cannot be set up.
void serve_on_pty(const BoardSimOptions& options, std::ostream& announce, const std::atomic<bool>& stop);

} // namespace sim
