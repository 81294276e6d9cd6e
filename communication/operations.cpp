#include "communication/operations.h"

#include "communication/commands.h"
#include "communication/errors.h"

#include <array>
#include <string>

namespace communication {
namespace {

void write_bytes(SerialLink& ser, std::initializer_list<std::uint8_t> bytes) {
    ser.write(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// Sends `command` until the board answers MSG_ACK. Nothing read is thrown away unseen: a late
// acknowledge still counts for the command sent last, and any other byte just means "send again".
void send_until_acknowledged(SerialLink& ser, std::uint8_t command, const char* what) {
    for (int attempt = 0; attempt < MAX_ACK_ATTEMPTS; ++attempt) {
        if (attempt > 0) {
            ser.notice(ReplyEvent::Resent);
        }
        write_bytes(ser, {command});
        if (ser.read_byte() == MSG_ACK) {
            return;
        }
    }
    throw LinkError(std::string("The board stopped acknowledging (") + what + ", " +
                    std::to_string(MAX_ACK_ATTEMPTS) + " attempts)");
}

// A data byte that does not arrive counts as 0.
int read_data_byte(SerialLink& ser) {
    const std::optional<std::uint8_t> byte = ser.read_byte();
    ser.notice(byte ? ReplyEvent::DataByte : ReplyEvent::DataTimedOut);
    return byte.value_or(0);
}

} // namespace

int dac_code(int millivolts) {
    return DAC_CODES * millivolts / FULL_SCALE_MV;
}

bool check_device(SerialLink& ser) {
    write_bytes(ser, {MSG_CHECK});
    return ser.read_byte() == MSG_CHECK;
}

void remote_mode(SerialLink& ser) {
    send_until_acknowledged(ser, MSG_REMOTE, "remote mode");
}

int read_voltage(SerialLink& ser, int channel) {
    if (channel < 0 || channel >= static_cast<int>(MSG_READ_VOLTAGE.size())) {
        throw ValidationError("ADC channel must be 0 to 3, not " + std::to_string(channel));
    }
    send_until_acknowledged(ser, MSG_READ_VOLTAGE[static_cast<std::size_t>(channel)], "read voltage");
    const int low = read_data_byte(ser);
    const int high = read_data_byte(ser);
    const int code = low + 256 * high;
    if (code > MAX_ADC_CODE) {
        ser.notice(ReplyEvent::CodeOutOfRange);
    }
    return code;
}

void set_voltage(SerialLink& ser, int voltage, int channel) {
    if (voltage < 0 || voltage > FULL_SCALE_MV) {
        throw ValidationError("Set-point must be 0 to 3300 mV, not " + std::to_string(voltage));
    }
    if (channel < 0 || channel >= static_cast<int>(MSG_SET_VOLTAGE.size())) {
        throw ValidationError("DAC channel must be 0 or 1, not " + std::to_string(channel));
    }
    // 3300 mV gives code 4096, one above the converter's maximum; the board saturates it.
    const int code = dac_code(voltage);
    write_bytes(ser, {MSG_SET_VOLTAGE[static_cast<std::size_t>(channel)]});
    write_bytes(ser, {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)});
}

void buffer_enable(SerialLink& ser) {
    write_bytes(ser, {MSG_BUFF_EN});
}

void buffer_disable(SerialLink& ser) {
    write_bytes(ser, {MSG_BUFF_DIS});
}

void set_prescaler(SerialLink& ser, int pres) {
    // Not checked here: callers pass an index from the divider list.
    write_bytes(ser, {MSG_SET_PRES, static_cast<std::uint8_t>(pres)});
}

void set_average(SerialLink& ser, int avg) {
    if (avg < MIN_AVERAGE || avg > MAX_AVERAGE) {
        throw ValidationError("Averaging must be " + std::to_string(MIN_AVERAGE) + " to " +
                              std::to_string(MAX_AVERAGE) + ", not " + std::to_string(avg));
    }
    write_bytes(ser, {MSG_SET_AVG, static_cast<std::uint8_t>(avg)});
}

void reset(SerialLink& ser) {
    write_bytes(ser, {MSG_RESET});
}

} // namespace communication
