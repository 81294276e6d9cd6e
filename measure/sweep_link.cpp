/*
 * Holds back outgoing bytes until a three-byte set-point command is whole, then passes it to the
 * inner link, preceded by a dwell at 0 V and followed by a settling pause as the options ask.
 * Other commands go straight through, and a voltage read among them arms the next dwell. The time
 * spent in these pauses is summed on the inner link's own clock.
 */
#include "measure/sweep_link.h"

#include "communication/commands.h"

#include <array>
#include <vector>

namespace measure {

using namespace communication;

namespace {

// The set-point command of DAC 0 with a code of 0.
constexpr std::array<std::uint8_t, 3> DAC0_TO_ZERO{MSG_SET_VOLTAGE[0], 0, 0};

bool is_set_point(std::uint8_t byte) {
    return byte == MSG_SET_VOLTAGE[0] || byte == MSG_SET_VOLTAGE[1];
}

} // namespace

std::string_view direction_name(Direction direction) {
    switch (direction) {
    case Direction::up:
        return "up";
    case Direction::down:
        return "down";
    case Direction::both:
        return "both";
    }
    return "up";
}

std::optional<Direction> direction_named(std::string_view name) {
    for (const Direction d : {Direction::up, Direction::down, Direction::both}) {
        if (name == direction_name(d)) {
            return d;
        }
    }
    return std::nullopt;
}

void SweepLink::write(std::span<const std::uint8_t> bytes) {
    // A set-point's command byte and its two code bytes come in two writes; the command is held
    // until its code tells where the DAC goes, so that the dwell's return to 0 V goes before it.
    if (held_.empty() && !bytes.empty() && is_set_point(bytes.front())) {
        held_.assign(bytes.begin(), bytes.end());
    } else if (!held_.empty()) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
    } else {
        if (!bytes.empty() && bytes.front() >= MSG_READ_VOLTAGE[0] && bytes.front() <= MSG_READ_VOLTAGE[3]) {
            read_since_set_point_ = true;
        }
        inner_.write(bytes);
        return;
    }
    if (held_.size() < 3) {
        return;
    }
    // Emptied before anything is sent, so a throw from a write or a pause leaves no old command
    // for later bytes to be joined to.
    const std::vector<std::uint8_t> command = std::move(held_);
    held_.clear();
    const bool dac0 = command[0] == MSG_SET_VOLTAGE[0];
    const bool to_zero = command[1] == 0 && command[2] == 0;
    // A set-point of 0 gets no dwell, nor does one with no reading since the last DAC 0 set-point.
    if (dac0 && options_.dwell_ms > 0 && read_since_set_point_ && !to_zero) {
        inner_.write(DAC0_TO_ZERO);
        wait(options_.dwell_ms);
    }
    inner_.write(command);
    // A DAC 1 set-point leaves the flag alone, so a dwell still owed comes before the next DAC 0
    // one.
    if (dac0) {
        read_since_set_point_ = false;
    }
    if (options_.settle_ms > 0) {
        wait(options_.settle_ms);
    }
}

void SweepLink::wait(int ms) {
    const std::chrono::nanoseconds before = inner_.now();
    try {
        inner_.idle(std::chrono::milliseconds(ms));
    } catch (...) {
        // An idle cut short by a throw still counts for the time it took.
        waited_ += inner_.now() - before;
        throw;
    }
    waited_ += inner_.now() - before;
}

std::optional<std::uint8_t> SweepLink::read_byte() {
    return inner_.read_byte();
}

Direction sweep_direction(const communication::SerialLink& ser) {
    const auto* sweep = dynamic_cast<const SweepLink*>(&ser);
    return sweep ? sweep->direction() : Direction::up;
}

} // namespace measure
