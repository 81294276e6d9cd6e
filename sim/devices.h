#pragma once

// The parts the simulated board can have wired, as cards of the one set of device equations
// (numerics/devices.h), and the conditions they are measured at. Plain data: a part varied from
// these (another temperature, a lot's spread) is simulated the same way.

#include "numerics/devices.h"

namespace sim {

// The simulated board sits at room temperature.
inline constexpr numerics::Conditions ROOM{numerics::ROOM_KELVIN, numerics::GMIN};
// kT/q there.
inline constexpr double THERMAL_VOLTAGE = numerics::thermal_voltage(ROOM.kelvin);

// A 1N4148-class small-signal silicon diode.
inline constexpr numerics::Diode SMALL_SIGNAL_DIODE{.is = 2.52e-9, .n = 1.752, .rs = 0.568};
// A red indicator LED: about 1.8 V at 10 mA.
inline constexpr numerics::Diode RED_LED{.is = 1e-17, .n = 2.0, .rs = 2.0};
// A general-purpose small-signal NPN: beta about 300, Vbe about 0.7 V at a few mA, an Early
// voltage of 100 V and a reverse gain of 4.
inline constexpr numerics::Npn SMALL_SIGNAL_NPN{.is = 1e-14, .bf = 300.0, .inv_vaf = 1.0 / 100.0, .br = 4.0};
// A small logic-level N-MOSFET: threshold about 1.5 V, tens of mA at 2 V of gate drive, with an
// exponential onset below threshold.
inline constexpr numerics::Nmos LOGIC_LEVEL_NMOS{
    .vto = 1.5, .kp = 0.2, .lambda = 0.02, .subthreshold_n = 1.5};

// The parts the simulated boards hold: sim:diode the diode, sim:led the LED, the NPN set-ups the
// NPN and the N-MOS set-ups the N-MOSFET, all at `conditions`.
struct Parts {
    numerics::Diode diode = SMALL_SIGNAL_DIODE;
    numerics::Diode led = RED_LED;
    numerics::Npn npn = SMALL_SIGNAL_NPN;
    numerics::Nmos nmos = LOGIC_LEVEL_NMOS;
    numerics::Conditions conditions = ROOM;
};

} // namespace sim
