#pragma once

// The board side of one measurement run, free of any toolkit: open the port, check the board,
// configure it, run the job, reset and close, on every path. The window runs it on a worker
// thread; the command line runs it directly.

#include "communication/serial_link.h"
#include "measure/custom.h"
#include "measure/link_report.h"
#include "measure/run_link.h"
#include "measure/settings.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace measure {

// Waits `duration` unless a stop is requested first, then raises Stopped.
void pause_for(std::chrono::milliseconds duration, const std::stop_token& stop);

using LinkOpener = std::function<std::unique_ptr<communication::SerialLink>(const std::string& port)>;

// The procedure with its values bound; it keeps its own result.
using Job = std::function<void(communication::SerialLink& ser, const Pause& pause)>;

enum class RunOutcome {
    Done,            // the job finished; the board was reset and the port closed
    UnableToConnect, // the port could not be opened, or failed during the device check
    Incompatible,    // the board did not identify itself
    Failed,          // the job raised ValidationError (a search out of range, beta or h11 undefined)
    Stopped,         // a stop was requested
    ConnectionLost,  // the link failed after the device check
    OutOfStep,       // the replies no longer matched the commands: the readings were discarded
    Error,           // anything else went wrong (a fault of the program): the detail says what
};

struct RunResult {
    RunOutcome outcome;
    std::string detail;                   // the error's own message, for logs and the command line
    std::optional<CheckReply> check = {}; // Incompatible: what the identity check got
    LinkPace pace = {};                   // the job's time against what the link allows (once it began)
};

struct RunRequest {
    LinkOpener open;
    std::string port;
    BoardSettings settings;
    Job job;
    std::function<void()> on_checked; // the board answered the check; configuration comes next
    // How long to let a board that restarts when its port opens start before the identity check;
    // what it sends meanwhile is dropped. 0: the check follows the opening at once.
    std::chrono::milliseconds open_wait{0};
    std::function<void()> on_waiting = {}; // the wait after opening begins
};

// Runs one measurement. Never throws: the outcome says what happened, and whatever else is thrown
// (std::exception) ends the run as Error with its message.
// Whatever the port holds from before (and, after a wait, what the board sent while it started) is
// discarded before the device check. After the check the
// board is reset and the port closed on every path (the reset is best effort when the link itself
// failed), and replies still on their way are read and dropped first, so the next run does not
// take them for its own.
RunResult run_measurement(const RunRequest& request, const std::stop_token& stop = {});

} // namespace measure
