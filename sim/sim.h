#pragma once

// The simulated measuring board: a model of the board's firmware with one component wired to its
// pins, behind the same SerialLink interface as a real port. Port names start with "sim:".

#include "communication/serial_link.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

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
};

// {"sim:resistor", "sim:diode", "sim:led", "sim:npn", "sim:npn-output", "sim:nmos", "sim:nmos-output",
//  "sim:loopback"}
std::vector<std::string> simulated_ports();

// True when `port` names a simulated board (starts with "sim:").
bool is_simulated_port(const std::string& port);

// An in-process link to a fresh board with that component wired. LinkError for an unknown sim: name.
// Unpaced, the link keeps a virtual clock: a read with nothing due returns at once and counts as the
// 0.2 s read time-out. Paced, it runs in real time. The same seed gives the same bytes for the same
// commands. `part_seed`: the component is part N of a lot (lot.h) rather than the nominal part.
std::unique_ptr<communication::SerialLink> open_simulated_link(const std::string& port,
                                                               const Faults& faults = {},
                                                               std::uint64_t seed = 1,
                                                               std::optional<std::uint64_t> part_seed = {});

struct BoardState;

// One simulated board for several links in turn, as a real board stays on its cable between runs:
// what it still had to send when one link closed is waiting for the next, on the same clock.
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
