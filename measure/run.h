#pragma once

// The board side of one measurement run, free of any toolkit: open the port, check the board,
// configure it, run the job, reset and close, on every path. The window runs it on a worker
// thread; the command line runs it directly.

#include "communication/serial_link.h"
#include "measure/custom.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace measure {

// Raised inside a run when a stop was requested.
class Stopped : public std::runtime_error {
public:
    Stopped()
        : std::runtime_error("Measurement stopped") {}
};

// Checks the stop token before every read of the link it wraps and before every write that
// starts a new command. The argument bytes of a command already begun (a set-point's code) still
// go out, so the board is never left waiting for them when the closing reset follows.
class StoppableLink final : public communication::SerialLink {
public:
    StoppableLink(communication::SerialLink& inner, std::stop_token stop)
        : inner_(inner)
        , stop_(std::move(stop)) {}
    void write(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> read_byte() override;
    void close() override { inner_.close(); }

private:
    void check() const;
    communication::SerialLink& inner_;
    std::stop_token stop_;
    int owed_ = 0; // argument bytes the command being written still needs
};

// Waits `duration` unless a stop is requested first, then raises Stopped.
void pause_for(std::chrono::milliseconds duration, const std::stop_token& stop);

using LinkOpener = std::function<std::unique_ptr<communication::SerialLink>(const std::string& port)>;

// The procedure with its values bound; it keeps its own result.
using Job = std::function<void(communication::SerialLink& ser, const Pause& pause)>;

struct BoardSettings {
    int prescaler_index = 8; // divider 32
    bool buffer = true;      // DAC 0 output buffer
    int average = 20;        // conversions per reading
};

enum class RunOutcome {
    Done,            // the job finished; the board was reset and the port closed
    UnableToConnect, // the port could not be opened, or failed during the device check
    Incompatible,    // the board did not identify itself
    Failed,          // the job raised ValidationError (a search out of range, beta or h11 undefined)
    Stopped,         // a stop was requested
    ConnectionLost,  // the link failed after the device check
    OutOfStep,       // the replies no longer matched the commands: the readings were discarded
};

struct RunResult {
    RunOutcome outcome;
    std::string detail; // the error's own message, for logs and the command line
};

struct RunRequest {
    LinkOpener open;
    std::string port;
    BoardSettings settings;
    Job job;
    std::function<void()> on_checked; // the board answered the check; configuration comes next
};

// Runs one measurement. Never throws for board or port trouble: the outcome says what happened.
// After the device check the board is reset and the port closed on every path (the reset is
// best effort when the link itself failed).
RunResult run_measurement(const RunRequest& request, const std::stop_token& stop = {});

} // namespace measure
