#pragma once

// The link as one run sees it: it stops the run at the next command once a stop is requested,
// and it keeps what the board operations noticed about the replies, so that the run can refuse
// readings that no longer answer the commands they were taken for.

#include "communication/serial_link.h"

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

// A board that acknowledges but sends no data would cost two read time-outs per reading for the
// whole sweep; this many missing data bytes in a row (about 5 s) end the run as a lost connection.
inline constexpr int MAX_MISSING_DATA_BYTES = 25;

class RunLink final : public communication::SerialLink {
public:
    RunLink(communication::SerialLink& inner, std::stop_token stop)
        : inner_(inner)
        , stop_(std::move(stop)) {}

    // The stop token is looked at before every read and before every write that starts a new
    // command. The argument bytes of a command already begun (a set-point's code) still go out,
    // so the board is never left waiting for them when the closing reset follows.
    void write(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> read_byte() override;
    void close() override { inner_.close(); }
    std::chrono::nanoseconds now() const override { return inner_.now(); }
    // In short slices, so that a stop ends the wait.
    void idle(std::chrono::milliseconds duration) override;
    std::optional<std::chrono::milliseconds> latency_timer() override { return inner_.latency_timer(); }
    std::size_t bytes_waiting() override { return inner_.bytes_waiting(); }
    void set_interruption(std::function<void()> check) override { inner_.set_interruption(std::move(check)); }
    // LinkError once MAX_MISSING_DATA_BYTES data bytes in a row did not arrive.
    void notice(communication::ReplyEvent event) override;

    // Why the readings cannot be trusted; empty while nothing says so.
    const std::string& out_of_step() const { return out_of_step_; }
    void set_out_of_step(const std::string& why);
    // A command went out again: the board may yet answer the first one too.
    bool resent() const { return resent_; }

    // The bytes that went each way, and the read commands among those written.
    struct Traffic {
        std::size_t bytes = 0;
        std::size_t readings = 0;
    };
    const Traffic& traffic() const { return traffic_; }
    void reset_traffic() { traffic_ = {}; }

private:
    void check() const;
    communication::SerialLink& inner_;
    std::stop_token stop_;
    Traffic traffic_;
    int owed_ = 0; // argument bytes the command being written still needs
    int missing_in_a_row_ = 0;
    bool resent_ = false;
    std::string out_of_step_;
};

} // namespace measure
