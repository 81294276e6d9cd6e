#pragma once

// A scripted stand-in for the board: records every byte written and replays scripted replies,
// one read at a time, with time-outs where the script says so.

#include "communication/serial_link.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

class FakeLink : public communication::SerialLink {
public:
    // Queue replies; std::nullopt is a read time-out.
    FakeLink& reply(std::initializer_list<std::uint8_t> bytes);
    FakeLink& timeout(int count = 1);
    // Queue one acknowledged ADC reading: 0x06, low byte, high byte.
    FakeLink& reading(int code);
    FakeLink& readings(std::initializer_list<int> codes);

    // Bytes already on the line: read before the script, and counted by bytes_waiting() (the
    // script's replies answer commands still to come, so they are not waiting yet).
    FakeLink& arrived(std::initializer_list<std::uint8_t> bytes);

    // Answer reads with this once the script is used up (default: time-out).
    std::function<std::optional<std::uint8_t>()> when_empty;
    // Throw LinkError from write() once this many bytes have been written (-1: never).
    long fail_after_bytes = -1;

    void write(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> read_byte() override;
    void close() override { closed = true; }
    std::size_t bytes_waiting() override { return arrived_.size(); }
    void set_interruption(std::function<void()> check) override { interruption = std::move(check); }
    void notice(communication::ReplyEvent event) override { notices.push_back(event); }

    Bytes written;
    std::function<void()> interruption;
    std::vector<communication::ReplyEvent> notices;
    std::vector<Bytes> writes; // one entry per write() call
    int reads = 0;
    bool closed = false;
    std::size_t pending() const { return script_.size(); }

private:
    std::deque<std::uint8_t> arrived_;
    std::deque<std::optional<std::uint8_t>> script_;
};

// Bytes as "D2 00 10" for readable assertion messages.
std::string hex(const Bytes& bytes);

// The written stream read back as commands, one string each, so that tests can state the order
// of a whole exchange: "DAC0=1000" (set-point in mV), "ADC1" (a read command, one per attempt),
// "CHECK", "REMOTE", "PRES 8", "AVG 20", "BUF ON", "BUF OFF", "RESET". A byte that starts no
// known command shows as "?XX"; a command cut short as "?XX..."
std::vector<std::string> commands(const Bytes& written);

// The set-points (mV) written to one DAC, in order.
std::vector<int> set_points(const Bytes& written, int dac);

// A board wired to a circuit: every set-point written is remembered, and every read command is
// answered at once (0x06 and the code) from `adc`, given the channel and both DACs' set-points
// in mV. Scripted replies queued before still come first.
class ModelLink : public FakeLink {
public:
    std::function<int(int channel, const std::array<int, 2>& dac_mv)> adc;
    std::array<int, 2> dac_mv{0, 0};

    void write(std::span<const std::uint8_t> bytes) override;

private:
    std::size_t decoded_ = 0;
};

} // namespace testing_support
