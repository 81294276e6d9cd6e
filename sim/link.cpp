/*
 * Lets a host program talk to the simulated firmware within one process, through the same
 * SerialLink interface a real port would have. A write hands bytes to the firmware stamped with
 * the time they arrive; the replies wait in the firmware's transmit queue until a read finds them
 * due on the board's clock. Firmware, clock, byte count and plug state sit in one BoardState held
 * by shared pointer, so links opened in turn on a SimulatedBoard meet the same board, while
 * open_simulated_link builds a fresh one. Constructing a link may restart or replug the board,
 * which is felt by links opened earlier.
 */
#include "sim/sim.h"

#include "communication/errors.h"
#include "sim/circuits.h"
#include "sim/firmware.h"
#include "sim/lot.h"

#include <thread>

namespace sim {
namespace {

using communication::LinkError;
using communication::READ_TIMEOUT;

constexpr const char* PORT_PREFIX = "sim:";

// The link's clock: virtual (waiting just moves it on) or real (waiting sleeps).
class Clock {
public:
    explicit Clock(bool real)
        : real_(real)
        , origin_(std::chrono::steady_clock::now()) {}

    Time now() const {
        return real_ ? std::chrono::duration_cast<Time>(std::chrono::steady_clock::now() - origin_)
                     : virtual_;
    }

    // A time already past changes nothing in either mode: the virtual clock never moves back, and
    // sleep_until returns at once.
    void wait_until(Time t) {
        if (real_) {
            std::this_thread::sleep_until(origin_ + t);
        } else if (t > virtual_) {
            virtual_ = t;
        }
    }

private:
    bool real_;
    std::chrono::steady_clock::time_point origin_;
    Time virtual_{0};
};

} // namespace

// What outlives a single link. The faults are held twice: the copy here drives the unplugging,
// replugging, restarts and latency, the firmware's own copy its answers and analogue behaviour.
struct BoardState {
    BoardState(std::string port_name, std::unique_ptr<Circuit> circuit, const Faults& board_faults,
               std::uint64_t seed)
        : port(std::move(port_name))
        , faults(board_faults)
        , firmware(std::move(circuit), board_faults, seed)
        , clock(board_faults.paced) {}

    std::string port;
    Faults faults;
    Firmware firmware;
    Clock clock;
    // Counted over all links and not reset by a replug, so both byte limits count from the board's
    // creation.
    long received = 0;
    bool unplugged = false;
    // Each time the board comes back from a replug it is another connection: links opened
    // before it went away stay gone.
    int plugged_in = 0;
    // Lets the replug happen once: the count stays past its limit, and without this flag the board
    // would leave again at once.
    bool replugged = false;
};

namespace {

// When a reply byte reaches the host: when it left the board, or at the bridge's next latency tick.
Time arrival(const BoardState& board, const TimedByte& byte) {
    return delivered(byte.due, board.faults.latency);
}

// Replies that have reached the host by now.
std::size_t due_bytes(BoardState& board) {
    const Time now = board.clock.now();
    const auto& queue = board.firmware.transmit_queue();
    std::size_t due = 0;
    // Stops at the first byte still on its way. Due times do not decrease along the queue, so
    // nothing behind it can have arrived.
    while (due < queue.size() && arrival(board, queue[due]) <= now) {
        ++due;
    }
    return due;
}

// Whether the board has received all the bytes it takes before it goes away.
bool leaving(const BoardState& b) {
    // A negative limit turns the fault off. A limit of 0 is met before the first byte, so the
    // first write already loses the port.
    const bool unplugs = b.faults.unplug_after_bytes >= 0 && b.received >= b.faults.unplug_after_bytes;
    const bool replugs =
        !b.replugged && b.faults.replug_after_bytes >= 0 && b.received >= b.faults.replug_after_bytes;
    return unplugs || replugs;
}

void go_away(BoardState& b) {
    b.unplugged = true;
}

class SimulatedLink final : public communication::SerialLink {
public:
    // Opening a board that is gone for good does not throw here; the link's first use does, in
    // ensure_usable.
    explicit SimulatedLink(std::shared_ptr<BoardState> board)
        : board_(std::move(board)) {
        BoardState& b = *board_;
        if (b.unplugged && !b.replugged && b.faults.replug_after_bytes >= 0) {
            // Plugged in again: a board powered up afresh, on a new connection.
            b.unplugged = false;
            b.replugged = true;
            ++b.plugged_in;
            b.firmware.restart(b.clock.now(), b.faults.restart_on_open);
        } else if (b.faults.restart_on_open > Time{0} && !b.unplugged) {
            b.firmware.restart(b.clock.now(), b.faults.restart_on_open);
        }
        // A link opened before the replug keeps 0 while the board counts 1, which is how
        // ensure_usable tells it is stale.
        plugged_in_ = b.plugged_in;
    }

    void write(std::span<const std::uint8_t> bytes) override {
        ensure_usable();
        BoardState& b = *board_;
        // Paced, three bytes arrive about 87, 174 and 260 µs after the call (10 bits each at
        // 115200 baud); unpaced, all at the same instant.
        const Time byte_time = b.faults.paced ? BYTE_TIME : Time{0};
        Time t = b.clock.now();
        for (const std::uint8_t byte : bytes) {
            // Checked before each byte, so the board takes exactly its limit: with a limit of 2, a
            // write of three bytes delivers two and throws at the third.
            if (leaving(b)) {
                go_away(b);
                throw LinkError("Serial write failed: the port went away (" + b.port + " was unplugged)");
            }
            t += byte_time;
            b.firmware.receive(byte, t);
            ++b.received;
        }
        // Writes block until the last byte is on the wire.
        b.clock.wait_until(t);
        // All bytes of this write got through, so it succeeds; the next use of the link reports
        // the loss.
        if (leaving(b)) {
            go_away(b);
        }
    }

    std::optional<std::uint8_t> read_byte() override {
        ensure_usable();
        auto& queue = board_->firmware.transmit_queue();
        const Time deadline = board_->clock.now() + READ_TIMEOUT;
        // A reply due after the deadline stays queued. The clock has then moved on by the timeout,
        // so a later read can still get it.
        if (!queue.empty() && arrival(*board_, queue.front()) <= deadline) {
            const Time at = arrival(*board_, queue.front());
            const std::uint8_t byte = queue.front().byte;
            queue.pop_front();
            board_->clock.wait_until(at);
            return byte;
        }
        board_->clock.wait_until(deadline);
        return std::nullopt;
    }

    std::size_t bytes_waiting() override {
        ensure_usable();
        return due_bytes(*board_);
    }

    void close() override { closed_ = true; }

    std::chrono::nanoseconds now() const override { return board_->clock.now(); }

    void idle(std::chrono::milliseconds duration) override {
        ensure_usable();
        board_->clock.wait_until(board_->clock.now() + duration);
    }

    std::optional<std::chrono::milliseconds> latency_timer() override {
        if (board_->faults.latency > std::chrono::milliseconds{0}) {
            return board_->faults.latency;
        }
        return std::nullopt;
    }

private:
    void ensure_usable() const {
        if (closed_) {
            throw LinkError("The port " + board_->port + " is closed");
        }
        if (board_->unplugged || board_->plugged_in != plugged_in_) {
            throw LinkError("Serial port " + board_->port + ": the port went away (the board was unplugged)");
        }
    }

    std::shared_ptr<BoardState> board_;
    bool closed_ = false;
    int plugged_in_ = 0;
};

std::shared_ptr<BoardState> make_board(const std::string& port, const Faults& faults, std::uint64_t seed,
                                       std::optional<std::uint64_t> part_seed) {
    std::unique_ptr<Circuit> circuit;
    if (is_simulated_port(port)) {
        // Only the first prefix is cut: "sim:resistor:1000" asks for "resistor:1000". A port
        // without the prefix leaves the circuit null and ends in the same error as an unknown
        // name.
        circuit = make_circuit(port.substr(std::string_view(PORT_PREFIX).size()),
                               part_seed ? part_of_lot(*part_seed) : Parts{});
    }
    if (!circuit) {
        throw LinkError("Cannot open " + port + ": no such simulated board");
    }
    return std::make_shared<BoardState>(port, std::move(circuit), faults, seed);
}

} // namespace

std::vector<std::string> simulated_ports() {
    std::vector<std::string> ports;
    for (const std::string& name : circuit_names()) {
        ports.push_back(PORT_PREFIX + name);
    }
    return ports;
}

std::vector<std::string> calibration_socket_ports() {
    // PORT_PREFIX is a plain character pointer, so the other side of each + has to be a
    // std::string.
    return {PORT_PREFIX + std::string("open"), PORT_PREFIX + std::string("short"),
            PORT_PREFIX + std::string("resistor:1000")};
}

bool is_simulated_port(const std::string& port) {
    return port.starts_with(PORT_PREFIX);
}

std::unique_ptr<communication::SerialLink> open_simulated_link(const std::string& port, const Faults& faults,
                                                               std::uint64_t seed,
                                                               std::optional<std::uint64_t> part_seed) {
    return std::make_unique<SimulatedLink>(make_board(port, faults, seed, part_seed));
}

SimulatedBoard::SimulatedBoard(const std::string& port, const Faults& faults, std::uint64_t seed,
                               std::optional<std::uint64_t> part_seed)
    : state_(make_board(port, faults, seed, part_seed)) {}

// Const, since the state is only reached through the pointer, yet it can still restart or replug
// the board.
std::unique_ptr<communication::SerialLink> SimulatedBoard::open() const {
    return std::make_unique<SimulatedLink>(state_);
}

} // namespace sim
