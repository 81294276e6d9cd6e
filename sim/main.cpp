// vantrel-board-sim: the simulated measuring board on a pseudo-terminal, for trying the program
// and its real serial link without hardware.

#include "sim/pty_server.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <stdexcept>

namespace {

// Set by the handler and polled by the serving loop, so a signal ends the program by ordinary
// returns and the destructors still run, among them the one that removes the alias link.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void request_stop(int) {
    stop_requested.store(true);
}

} // namespace

int main(int argc, char** argv) {
    sim::BoardSimOptions options;
    try {
        // Bad arguments exit with 2, failures while serving with 1.
        options = sim::parse_board_sim_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "vantrel-board-sim: " << e.what() << "\n" << sim::board_sim_usage();
        return 2;
    }
    if (options.help) {
        std::cout << sim::board_sim_help();
        return 0;
    }
    if (options.version) {
        std::cout << "vantrel-board-sim " << VANTREL_VERSION << "\n";
        return 0;
    }
    // Zeroed, so SA_RESTART is not set: a signal cuts a waiting call short with EINTR, and the
    // loop gets to the flag without waiting out its poll.
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        sim::serve_on_pty(options, std::cout, stop_requested);
    } catch (const std::exception& e) {
        std::cerr << "vantrel-board-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
