#pragma once

// A scripted stand-in for the board: records every byte written and replays scripted replies,
// one read at a time, with time-outs where the script says so.

#include "communication/serial_link.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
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

    // Answer reads with this once the script is used up (default: time-out).
    std::function<std::optional<std::uint8_t>()> when_empty;
    // Throw LinkError from write() once this many bytes have been written (-1: never).
    long fail_after_bytes = -1;

    void write(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> read_byte() override;
    void close() override { closed = true; }

    Bytes written;
    std::vector<Bytes> writes; // one entry per write() call
    int reads = 0;
    bool closed = false;
    std::size_t pending() const { return script_.size(); }

private:
    std::deque<std::optional<std::uint8_t>> script_;
};

// Bytes as "D2 00 10" for readable assertion messages.
std::string hex(const Bytes& bytes);

} // namespace testing_support
