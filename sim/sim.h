#pragma once

// The simulated measuring board: a model of the board's firmware with one component wired to its
// pins, behind the same SerialLink interface as a real port. Port names start with "sim:".

#include "communication/serial_link.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// What a real board's analogue side does that an ideal one does not. At their defaults the board
// is ideal and sends exactly the codes it always did.
struct Analogue {
    // Each DAC output approaches its set-point with this time constant, in the board's own clock
    // (the bytes at 115200 baud and the conversions, paced or not, and every wait). 0: at once.
    std::chrono::microseconds settle{0};
    // The part's temperature rise per watt it dissipates, reached with a time constant of
    // THERMAL_SECONDS. 0: the part stays at room temperature.
    double self_heating = 0; // K/W
    // Each ADC channel converts volts * gain + offset (in codes); each DAC puts out the volts of
    // code * gain + offset.
    std::array<double, 4> adc_gain{1.0, 1.0, 1.0, 1.0};
    std::array<double, 4> adc_offset{0.0, 0.0, 0.0, 0.0};
    std::array<double, 2> dac_gain{1.0, 1.0};
    std::array<double, 2> dac_offset{0.0, 0.0};
};

// The thermal time constant of a small part in its socket.
inline constexpr double THERMAL_SECONDS = 1.0;

// The knobs of Analogue by their option names (without "--"), each taking one value:
// "settle-us US", "self-heating K_PER_W", "adc-gain CH=F", "adc-offset CH=CODES", "dac-gain CH=F",
// "dac-offset CH=CODES"; the channel ones may be given more than once.
inline constexpr const char* ANALOGUE_KNOBS[] = {"settle-us", "adc-gain",   "adc-offset",
                                                 "dac-gain",  "dac-offset", "self-heating"};
// Sets the knob `name` from `value`; std::invalid_argument with a message for the user for a
// value out of range (settle-us 0 to 1000000, self-heating 0 to 100000, a gain 0.5 to 2, an
// offset within ±200 codes, channels 0 to 3 for an ADC and 0 to 1 for a DAC).
void set_analogue_knob(Analogue& analogue, const std::string& name, const std::string& value);
// One help line per knob: {"--settle-us US", "what it does"}.
std::vector<std::pair<std::string, std::string>> analogue_knob_help();

// Ways the simulated board can misbehave on purpose.
struct Faults {
    bool silent = false;                    // the board answers nothing at all
    std::optional<std::uint8_t> identity{}; // answer the identity check (0xFF) with this byte instead
    std::chrono::milliseconds ack_delay{0}; // acknowledges (0x06 of 0xDE and read commands) arrive this late
    int stray_bytes = 0;                    // this many stray non-0x06 bytes precede every acknowledge
    long unplug_after_bytes = -1;  // the board vanishes after receiving this many bytes: the next write/read
                                   // raises communication::LinkError
    long no_data_after_reads = -1; // after this many read commands, reads are acknowledged but no data
                                   // bytes follow
    long drop_data_byte_after_reads = -1; // the reading after this many read commands loses its low data
                                          // byte (once)
    // Real wire speed (115200 baud, 10 bits/byte) plus ADC conversion time x averaging count.
    bool paced = false;

    // What real boards behind a USB-serial bridge do. None of them changes a byte the board sends.
    // The board restarts when the host opens the port, as boards wired to restart on DTR do: for
    // this long it takes in nothing, then it sends BOOT_CHATTER and is ready. 0: it never restarts.
    std::chrono::milliseconds restart_on_open{0};
    // Answers are held back and delivered in bursts every this long, as a bridge's latency timer
    // holds them. 0: each byte as soon as it has left the board.
    std::chrono::milliseconds latency{0};
    // The board goes away after receiving this many bytes, and comes back once, powered up afresh
    // (vantrel-board-sim: on a new pseudo-terminal). -1: never.
    long replug_after_bytes = -1;

    // Settling, self-heating and converter errors.
    Analogue analogue{};
};

// What a restarting board sends once it is ready: neither the identity answer nor an acknowledge.
inline constexpr std::uint8_t BOOT_CHATTER[] = {0x00, 'b', 'o', 'o', 't',  ' ',
                                                'v',  '1', '.', '0', '\r', '\n'};

// The calibration's sockets (sim:open, sim:short, sim:resistor:OHMS) open too, but are not listed.
// {"sim:resistor", "sim:diode", "sim:led", "sim:npn", "sim:npn-output", "sim:nmos", "sim:nmos-output",
//  "sim:loopback"}
std::vector<std::string> simulated_ports();
// The sockets a calibration measures, as simulated ports: open, shorted, a 1000 ohm resistor. Not
// parts, so not among simulated_ports(); the window lists them after the parts.
std::vector<std::string> calibration_socket_ports();

// True when `port` names a simulated board (starts with "sim:").
bool is_simulated_port(const std::string& port);

// The simulated ports are one board with parts put in its socket in turn (the calibration's open
// and shorted socket and known resistor too): its calibration is kept under this key.
inline constexpr const char* SIMULATED_BOARD_KEY = "simulated";

// An in-process link to a fresh board with that component wired. LinkError for an unknown sim: name.
// Unpaced, the link keeps a virtual clock: a read with nothing due returns at once and counts as the
// 0.2 s read time-out, and a wait (SerialLink::idle) just moves the clock on. Paced, it runs in real
// time. The same seed gives the same bytes for the same commands. Each opening is the host opening
// the port: a board with restart_on_open restarts. `part_seed`: the component is part N of a lot
// (lot.h) rather than the nominal part.
std::unique_ptr<communication::SerialLink> open_simulated_link(const std::string& port,
                                                               const Faults& faults = {},
                                                               std::uint64_t seed = 1,
                                                               std::optional<std::uint64_t> part_seed = {});

struct BoardState;

// One simulated board for several links in turn, as a real board stays on its cable between runs:
// what it still had to send when one link closed is waiting for the next, on the same clock. A
// board replugged (replug_after_bytes) fails the link it went away from and opens again.
class SimulatedBoard {
public:
    // LinkError for an unknown sim: name.
    explicit SimulatedBoard(const std::string& port, const Faults& faults = {}, std::uint64_t seed = 1,
                            std::optional<std::uint64_t> part_seed = {});
    std::unique_ptr<communication::SerialLink> open() const;

private:
    std::shared_ptr<BoardState> state_;
};

} // namespace sim
