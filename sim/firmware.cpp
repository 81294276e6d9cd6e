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
        const int code = convert(command - MSG_READ_VOLTAGE[0]);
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
        dac_codes_ = {0, 0};
        buffer_on_ = true;
        prescaler_index_ = DEFAULT_PRESCALER_INDEX;
        averaging_ = DEFAULT_AVERAGING;
        settled_ = false;
    }
    // Anything else is not a command of this firmware and is ignored.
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
    tx_.push_back({tx_free_, byte});
}

Time Firmware::conversion_time() const {
    if (!faults_.paced) {
        return Time{0};
    }
    const double seconds = averaging_ * ADC_CYCLES_PER_CONVERSION * adc_divider() / ADC_KERNEL_CLOCK_HZ;
    return Time{static_cast<long long>(seconds * 1e9)};
}

Source Firmware::dac_output(int channel) const {
    const double ideal = REFERENCE_VOLTS * dac_codes_[static_cast<std::size_t>(channel)] / DAC_CODES;
    // DAC 1 has no switch: its buffer is always on.
    if (channel == 1 || buffer_on_) {
        return {std::clamp(ideal, BUFFER_HEADROOM_VOLTS, REFERENCE_VOLTS - BUFFER_HEADROOM_VOLTS),
                BUFFERED_OUTPUT_OHMS};
    }
    return {ideal, UNBUFFERED_OUTPUT_OHMS};
}

const Solution& Firmware::pins() {
    if (!settled_) {
        solution_ = circuit_->solve(dac_output(0), dac_output(1));
        settled_ = true;
    }
    return solution_;
}

int Firmware::convert(int channel) {
    const double volts =
        std::clamp(pins().adc_volts[static_cast<std::size_t>(channel)], 0.0, REFERENCE_VOLTS);
    const double exact = volts / REFERENCE_VOLTS * DAC_CODES;
    long sum = 0;
    for (int i = 0; i < averaging_; ++i) {
        sum += std::clamp(std::lround(exact + noise_(rng_)), 0L, static_cast<long>(MAX_CODE));
    }
    // Rounded, not truncated, so averaging adds no half-code bias.
    return static_cast<int>((sum + averaging_ / 2) / averaging_);
}

} // namespace sim
