#pragma once

// The board's firmware and analogue front end: a byte-level state machine that answers the
// host's commands, drives the two DACs into the wired circuit and converts its pin voltages.

#include "sim/circuits.h"
#include "sim/sim.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>

namespace sim {

// Time since the link or the program started.
using Time = std::chrono::nanoseconds;

// One reply byte and the moment its last bit has left the board.
struct TimedByte {
    Time due;
    std::uint8_t byte;
};

// One byte on the wire at 115200 baud: start bit, 8 data bits, stop bit.
inline constexpr Time BYTE_TIME{communication::BITS_PER_BYTE * 1'000'000'000LL / communication::BAUD_RATE};

// When a byte that left the board at `due` reaches the host through a bridge whose latency timer
// runs every `latency` since the link began: at the timer's next expiry after it (at once without
// one).
Time delivered(Time due, std::chrono::milliseconds latency);

// Defaults the board starts with and returns to on a reset command.
inline constexpr int DEFAULT_PRESCALER_INDEX = 8; // divider 32
inline constexpr int DEFAULT_AVERAGING = 20;
// Stray bytes sent before an acknowledge under the stray-bytes fault: anything but 0x06 would
// do; this pattern stands out in a byte dump.
inline constexpr std::uint8_t STRAY_BYTE = 0xA5;

class Firmware {
public:
    Firmware(std::unique_ptr<Circuit> circuit, const Faults& faults, std::uint64_t seed);

    // One byte from the host, completely received at `now`. Replies go to the transmit queue.
    // While the board restarts, bytes are lost.
    void receive(std::uint8_t byte, Time now);

    // The board restarts at `now` (its reset line pulled, or its power back): everything it was
    // doing or still had to send is lost, its settings go back to their defaults, it takes in
    // nothing for `boot`, and then, after a boot of any length, sends BOOT_CHATTER.
    void restart(Time now, Time boot);

    // Reply bytes not yet taken by the host, oldest first, with non-decreasing due times.
    std::deque<TimedByte>& transmit_queue() { return tx_; }

    // The firmware's settings, as the commands left them.
    int dac_code(int channel) const { return dac_codes_[static_cast<std::size_t>(channel)]; }
    bool buffer_enabled() const { return buffer_on_; }
    int adc_divider() const;
    int averaging() const { return averaging_; }
    bool remote() const { return remote_; }

    // The voltages on A0, A1, D12, D11 at `now` (the link's clock).
    const Solution& pins(Time now = Time{0});

    // The board's own clock at the link's `now`: unpaced, the link's clock leaves out the bytes on
    // the wire and the conversions, which the board's analogue side still takes.
    Time board_time(Time now) const { return now + unpaced_; }
    // The part's temperature above room temperature, in kelvin.
    double temperature_rise() const { return rise_; }

private:
    void execute(std::uint8_t command, Time now);
    void send(std::uint8_t byte, Time ready);
    void acknowledge(Time ready);
    int convert(int channel, Time now);
    Source dac_output(int channel) const;
    Time conversion_time() const;
    Time real_conversion_time() const;
    // Whether the board has settling or self-heating, whose state moves with time.
    bool dynamic() const;
    // The DAC levels and the part's temperature brought forward to board time `at`.
    void advance(Time at);
    double dac_volts(int channel, int code) const;

    std::unique_ptr<Circuit> circuit_;
    Faults faults_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> noise_;

    std::array<int, 2> dac_codes_{0, 0};
    bool buffer_on_ = true;
    int prescaler_index_ = DEFAULT_PRESCALER_INDEX;
    int averaging_ = DEFAULT_AVERAGING;
    bool remote_ = false;
    long reads_ = 0; // read commands executed, for the data faults

    // A command waiting for its argument bytes.
    std::uint8_t pending_command_ = 0;
    std::array<std::uint8_t, 2> arguments_{};
    int arguments_needed_ = 0;
    int arguments_seen_ = 0;

    Solution solution_;
    bool settled_ = false;

    // The board's analogue state (Analogue): the DACs' levels on their way to their set-points,
    // and the part's temperature rise with the power it last dissipated.
    Time unpaced_{0};
    std::array<double, 2> dac_level_{0.0, 0.0};
    Time analogue_at_{0};
    double rise_ = 0.0;
    double power_ = 0.0;

    std::deque<TimedByte> tx_;
    Time tx_free_{0};
    Time deaf_until_{0}; // restarting: what arrives before this is lost
};

} // namespace sim
