#pragma once

// Every byte the host sends to the board, and every answer it waits for, named once, with the
// number of argument bytes that follow each command byte on the wire.

#include <array>
#include <cstdint>

namespace communication {

inline constexpr std::uint8_t MSG_CHECK = 0xFF; // identify; a compatible board echoes it
inline constexpr std::uint8_t MSG_ACK = 0x06;
inline constexpr std::uint8_t MSG_REMOTE = 0xDE;
inline constexpr std::array<std::uint8_t, 4> MSG_READ_VOLTAGE = {0xC8, 0xC9, 0xCA, 0xCB}; // ADC 0..3
inline constexpr std::array<std::uint8_t, 2> MSG_SET_VOLTAGE = {0xD2, 0xD3};              // DAC 0..1
inline constexpr int SET_VOLTAGE_ARGUMENTS = 2;    // the set-point's code, low byte first
inline constexpr std::uint8_t MSG_BUFF_EN = 0xDD;  // DAC 0 output buffer on
inline constexpr std::uint8_t MSG_BUFF_DIS = 0xDC; // DAC 0 output buffer off
inline constexpr std::uint8_t MSG_SET_PRES = 0xE6;
inline constexpr int SET_PRES_ARGUMENTS = 1; // the ADC clock divider index
inline constexpr std::uint8_t MSG_SET_AVG = 0xF0;
inline constexpr int SET_AVG_ARGUMENTS = 1;     // conversions averaged per reading
inline constexpr std::uint8_t MSG_RESET = 0x52; // 'R': back to the board's defaults

// How many argument bytes follow `command` on the wire; 0 for the commands that take none.
constexpr int argument_bytes(std::uint8_t command) {
    if (command == MSG_SET_VOLTAGE[0] || command == MSG_SET_VOLTAGE[1]) {
        return SET_VOLTAGE_ARGUMENTS;
    }
    if (command == MSG_SET_PRES) {
        return SET_PRES_ARGUMENTS;
    }
    if (command == MSG_SET_AVG) {
        return SET_AVG_ARGUMENTS;
    }
    return 0;
}

// Full scale of the converters and of the DAC set-points.
inline constexpr int FULL_SCALE_MV = 3300;
inline constexpr int DAC_CODES = 4096;
// The largest code a 12-bit converter gives; a reading above it cannot be one of the board's.
inline constexpr int MAX_ADC_CODE = 4095;

// Conversions the board averages per reading: one argument byte, 0 excluded.
inline constexpr int MIN_AVERAGE = 1;
inline constexpr int MAX_AVERAGE = 255;

// ADC clock divider per prescaler index; the board treats 11 and above as 256.
inline constexpr std::array<int, 12> PRESCALER_DIVIDERS = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

// The board's ADC clock before the divider, and the clock cycles one 12-bit conversion takes
// (sampling and successive approximation). A reading averages its count of conversions, so it is
// ready averaging x cycles x divider / clock after its command.
inline constexpr double ADC_KERNEL_CLOCK_HZ = 16e6;
inline constexpr double ADC_CYCLES_PER_CONVERSION = 15.0;

} // namespace communication
