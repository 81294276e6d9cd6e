#include "sim/firmware.h"

#include "communication/commands.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

using namespace communication;

// The ADCs and DACs share the 3.3 V reference.
constexpr double REFERENCE_VOLTS = 3.3;
constexpr int MAX_CODE = 4095;
// Conversion noise of the ADC, in codes (one standard deviation): about 1 LSB on a quiet board.
constexpr double ADC_NOISE_LSB = 1.0;
// DAC 0's output buffer is a rail-to-rail-ish amplifier that still cannot reach the last 0.2 V
// at either end, but drives loads through a low output resistance.
constexpr double BUFFER_HEADROOM_VOLTS = 0.2;
constexpr double BUFFERED_OUTPUT_OHMS = 15.0;
// Without its buffer DAC 0 reaches both rails, but through the resistor string of the converter.
constexpr double UNBUFFERED_OUTPUT_OHMS = 15000.0;

} // namespace

Firmware::Firmware(std::unique_ptr<Circuit> circuit, const Faults& faults, std::uint64_t seed)
    : circuit_(std::move(circuit))
    , faults_(faults)
    , rng_(seed)
    , noise_(0.0, ADC_NOISE_LSB) {}

int Firmware::adc_divider() const {
    return PRESCALER_DIVIDERS[static_cast<std::size_t>(std::min(prescaler_index_, 11))];
}

Time delivered(Time due, std::chrono::milliseconds latency) {
    if (latency.count() <= 0) {
        return due;
    }
    // A byte the timer's tick finds waiting goes at that tick; one that comes on the tick waits
    // for the next.
    const Time tick = latency;
    return (due / tick + 1) * tick;
}

void Firmware::restart(Time now, Time boot) {
    // Powered down: the outputs drop at once.
    advance(board_time(now));
    dac_level_ = {dac_volts(0, 0), dac_volts(1, 0)};
    dac_codes_ = {0, 0};
    buffer_on_ = true;
    prescaler_index_ = DEFAULT_PRESCALER_INDEX;
    averaging_ = DEFAULT_AVERAGING;
    remote_ = false;
    arguments_needed_ = 0;
    arguments_seen_ = 0;
    settled_ = false;
    tx_.clear();
    tx_free_ = now;
    deaf_until_ = now + boot;
    if (boot > Time{0}) {
        for (const std::uint8_t byte : BOOT_CHATTER) {
            send(byte, deaf_until_);
        }
    }
}

void Firmware::receive(std::uint8_t byte, Time now) {
    if (!faults_.paced) {
        unpaced_ += BYTE_TIME;
    }
    if (now < deaf_until_) {
        return;
    }
    if (arguments_needed_ > 0) {
        arguments_[static_cast<std::size_t>(arguments_seen_++)] = byte;
        if (arguments_seen_ == arguments_needed_) {
            arguments_needed_ = 0;
            execute(pending_command_, now);
        }
        return;
    }
    if (byte == MSG_SET_VOLTAGE[0] || byte == MSG_SET_VOLTAGE[1]) {
        pending_command_ = byte;
        arguments_needed_ = 2;
        arguments_seen_ = 0;
    } else if (byte == MSG_SET_PRES || byte == MSG_SET_AVG) {
        pending_command_ = byte;
        arguments_needed_ = 1;
        arguments_seen_ = 0;
    } else {
        execute(byte, now);
    }
}

void Firmware::execute(std::uint8_t command, Time now) {
    if (command == MSG_CHECK) {
        send(faults_.identity.value_or(MSG_CHECK), now);
    } else if (command == MSG_REMOTE) {
        remote_ = true;
        acknowledge(now);
    } else if (command >= MSG_READ_VOLTAGE[0] && command <= MSG_READ_VOLTAGE[3]) {
        const int code = convert(command - MSG_READ_VOLTAGE[0], now);
        const long read = reads_++;
        acknowledge(now);
        if (faults_.no_data_after_reads >= 0 && read >= faults_.no_data_after_reads) {
            return;
        }
        // The conversions run after the acknowledge has been queued.
        const Time ready = now + faults_.ack_delay + conversion_time();
        if (read != faults_.drop_data_byte_after_reads) {
            send(static_cast<std::uint8_t>(code & 0xFF), ready);
        }
        send(static_cast<std::uint8_t>(code >> 8), ready);
    } else if (command == MSG_SET_VOLTAGE[0] || command == MSG_SET_VOLTAGE[1]) {
        const int code = arguments_[0] + 256 * arguments_[1];
        advance(board_time(now));
        dac_codes_[command == MSG_SET_VOLTAGE[0] ? 0 : 1] = std::min(code, MAX_CODE);
        settled_ = false;
    } else if (command == MSG_BUFF_EN || command == MSG_BUFF_DIS) {
        buffer_on_ = command == MSG_BUFF_EN;
        settled_ = false;
    } else if (command == MSG_SET_PRES) {
        prescaler_index_ = arguments_[0];
    } else if (command == MSG_SET_AVG) {
        // A count of 0 would divide by zero; the firmware takes it as a single conversion.
        averaging_ = std::max<int>(arguments_[0], 1);
    } else if (command == MSG_RESET) {
        advance(board_time(now));
        dac_codes_ = {0, 0};
        buffer_on_ = true;
        prescaler_index_ = DEFAULT_PRESCALER_INDEX;
        averaging_ = DEFAULT_AVERAGING;
        settled_ = false;
    }
    // Anything else is not a command of this firmware and is ignored.
    if (dynamic() && !settled_) {
        // The part's dissipation changes with the outputs from now on.
        pins(now);
    }
}

void Firmware::acknowledge(Time ready) {
    ready += faults_.ack_delay;
    for (int i = 0; i < faults_.stray_bytes; ++i) {
        send(STRAY_BYTE, ready);
    }
    send(MSG_ACK, ready);
}

void Firmware::send(std::uint8_t byte, Time ready) {
    if (faults_.silent) {
        return;
    }
    // One transmitter: bytes leave in order, each after the one before it.
    const Time start = std::max(ready, tx_free_);
    tx_free_ = start + (faults_.paced ? BYTE_TIME : Time{0});
    if (!faults_.paced) {
        unpaced_ += BYTE_TIME;
    }
    tx_.push_back({tx_free_, byte});
}

Time Firmware::conversion_time() const {
    return faults_.paced ? real_conversion_time() : Time{0};
}

Time Firmware::real_conversion_time() const {
    const double seconds = averaging_ * ADC_CYCLES_PER_CONVERSION * adc_divider() / ADC_KERNEL_CLOCK_HZ;
    return Time{static_cast<long long>(seconds * 1e9)};
}

double Firmware::dac_volts(int channel, int code) const {
    const auto c = static_cast<std::size_t>(channel);
    return REFERENCE_VOLTS * (code * faults_.analogue.dac_gain[c] + faults_.analogue.dac_offset[c]) /
           DAC_CODES;
}

bool Firmware::dynamic() const {
    return faults_.analogue.settle.count() > 0 || faults_.analogue.self_heating > 0.0;
}

void Firmware::advance(Time at) {
    if (at <= analogue_at_) {
        return;
    }
    const double seconds = std::chrono::duration<double>(at - analogue_at_).count();
    analogue_at_ = at;
    const double tau = std::chrono::duration<double>(faults_.analogue.settle).count();
    for (int channel = 0; channel < 2; ++channel) {
        const double target = dac_volts(channel, dac_codes_[static_cast<std::size_t>(channel)]);
        double& level = dac_level_[static_cast<std::size_t>(channel)];
        level = tau > 0.0 ? target + (level - target) * std::exp(-seconds / tau) : target;
    }
    const double final_rise = power_ * faults_.analogue.self_heating;
    rise_ = final_rise + (rise_ - final_rise) * std::exp(-seconds / THERMAL_SECONDS);
    settled_ = settled_ && !dynamic();
}

Source Firmware::dac_output(int channel) const {
    const double ideal = faults_.analogue.settle.count() > 0
                             ? dac_level_[static_cast<std::size_t>(channel)]
                             : dac_volts(channel, dac_codes_[static_cast<std::size_t>(channel)]);
    // DAC 1 has no switch: its buffer is always on.
    if (channel == 1 || buffer_on_) {
        return {std::clamp(ideal, BUFFER_HEADROOM_VOLTS, REFERENCE_VOLTS - BUFFER_HEADROOM_VOLTS),
                BUFFERED_OUTPUT_OHMS};
    }
    return {ideal, UNBUFFERED_OUTPUT_OHMS};
}

const Solution& Firmware::pins(Time now) {
    if (dynamic()) {
        advance(board_time(now));
    }
    if (!settled_) {
        if (faults_.analogue.self_heating > 0.0) {
            circuit_->heat_by(rise_);
        }
        solution_ = circuit_->solve(dac_output(0), dac_output(1));
        power_ = circuit_->dissipation(solution_);
        settled_ = true;
    }
    return solution_;
}

int Firmware::convert(int channel, Time now) {
    const auto c = static_cast<std::size_t>(channel);
    const double volts = std::clamp(pins(now).adc_volts[c], 0.0, REFERENCE_VOLTS);
    const double exact =
        volts / REFERENCE_VOLTS * DAC_CODES * faults_.analogue.adc_gain[c] + faults_.analogue.adc_offset[c];
    if (!faults_.paced) {
        // The conversions take the board's time even where the link does not wait for them.
        unpaced_ += real_conversion_time();
    }
    long sum = 0;
    for (int i = 0; i < averaging_; ++i) {
        sum += std::clamp(std::lround(exact + noise_(rng_)), 0L, static_cast<long>(MAX_CODE));
    }
    // Rounded, not truncated, so averaging adds no half-code bias.
    return static_cast<int>((sum + averaging_ / 2) / averaging_);
}

} // namespace sim
