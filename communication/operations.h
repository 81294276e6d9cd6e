#pragma once

// The board's operations. Each takes the open link first and keeps no state between calls.

#include "communication/serial_link.h"

namespace communication {

// remote_mode and read_voltage resend their command until the board acknowledges. A board that
// stays silent would hold a run forever, so they give up after this many attempts (one read
// time-out each, about 5 s in all) and raise LinkError.
inline constexpr int MAX_ACK_ATTEMPTS = 25;

bool check_device(SerialLink& ser);
void remote_mode(SerialLink& ser);
int read_voltage(SerialLink& ser, int channel = 0);
void set_voltage(SerialLink& ser, int voltage, int channel = 0);
void buffer_enable(SerialLink& ser);
void buffer_disable(SerialLink& ser);
void set_prescaler(SerialLink& ser, int pres);
void set_average(SerialLink& ser, int avg);
void reset(SerialLink& ser);

// The code that set_voltage sends for a set-point: floor(4096 * mV / 3300).
int dac_code(int millivolts);

} // namespace communication
