#pragma once

// vantrel-cli: every measurement from the command line. It shares the window's measurement
// code: the same fields, parsing and range rules, the same board side of a run, the same CSV.

#include "measure/measurements.h"
#include "measure/run.h"

#include <functional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace cli {

// Exit statuses, one per way a run can end.
enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_USAGE = 1,             // unknown subcommand or option
    EXIT_INVALID_INPUT = 2,     // a value that does not convert or breaks a range rule
    EXIT_UNABLE_TO_CONNECT = 3, // the port cannot be opened
    EXIT_INCOMPATIBLE = 4,      // the board did not identify itself
    EXIT_FAILED = 5,          // base current out of reach, beta or h11 undefined; no card, a card that misses
    EXIT_CONNECTION_LOST = 6, // the board went away during the run
    EXIT_OUTPUT_FAILED = 7,   // the CSV, the plot, the report or standard output could not be written
    EXIT_OUT_OF_STEP = 8,     // the board's replies fell out of step: readings discarded
    EXIT_OUT_OF_TOLERANCE = 9, // the curve deviates from its reference by more than allowed
    EXIT_CANNOT_COMPARE = 10,  // with a tolerance, the curve cannot be judged against its reference
    EXIT_SESSION_FAILED = 11,  // the session's database could not be opened, read or written
    EXIT_STOPPED = 130,        // Ctrl-C (another signal: 128 + its number)
};

// Renders the curves to an image or PDF as the window draws them, with a legend when any curve
// has a label; false with `error` set when the file cannot be written. Supplied by the program
// entry (it needs a widget toolkit).
using PlotWriter =
    std::function<bool(const std::string& path, const std::vector<std::vector<double>>& X,
                       const std::vector<std::vector<double>>& Y, const std::vector<std::string>& labels,
                       const std::string& x_label, const std::string& y_label, std::string& error)>;

struct Environment {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false; // draw a progress bar
    std::stop_token stop;         // Ctrl-C: ends the run, and every wait for a file
    PlotWriter plot;              // empty: --plot is refused
    // Opens ports; empty: real serial ports, and simulated boards with --simulate.
    measure::LinkOpener open;
    // The signal that asked for the stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT), 0 for none: a run it
    // stopped exits with 128 + its number. Empty: a stop exits with EXIT_STOPPED.
    std::function<int()> stop_signal = {};
};

// Runs the command `args` and returns its exit status. Everything it prints on standard output
// is checked: a byte that did not get through is exit status 7.
int run(const std::vector<std::string>& args, Environment& env);

// Writes "vantrel-cli: <message>" on standard error, its control characters escaped, and returns
// `code`.
int fail(Environment& env, int code, const std::string& message);
// A plain run that did not end `Done`: its message (with why) on standard error, and its exit status.
int run_failed(Environment& env, const measure::Measurement& measurement, const measure::RunResult& outcome);
// The exit status of whatever a stop request ended: 128 + the signal, EXIT_STOPPED without one.
int stopped_status(const Environment& env);
// Standard output did not take every byte (`why`): exit status 7 with "Could not write to
// standard output!", or, when a stop request ended the wait for it, the stop's status.
int output_failed(Environment& env, const std::string& why);

} // namespace cli
