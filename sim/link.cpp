#include "sim/sim.h"

#include "communication/errors.h"
#include "sim/circuits.h"
#include "sim/firmware.h"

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

class SimulatedLink final : public communication::SerialLink {
public:
    SimulatedLink(std::string port, std::unique_ptr<Circuit> circuit, const Faults& faults,
                  std::uint64_t seed)
        : port_(std::move(port))
        , faults_(faults)
        , firmware_(std::move(circuit), faults, seed)
        , clock_(faults.paced) {}

    void write(std::span<const std::uint8_t> bytes) override {
        ensure_usable();
        const Time byte_time = faults_.paced ? BYTE_TIME : Time{0};
        Time t = clock_.now();
        for (const std::uint8_t byte : bytes) {
            if (faults_.unplug_after_bytes >= 0 && received_ >= faults_.unplug_after_bytes) {
                unplugged_ = true;
                throw LinkError("Serial write failed: " + port_ + " was unplugged");
            }
            t += byte_time;
            firmware_.receive(byte, t);
            ++received_;
        }
        // Writes block until the last byte is on the wire.
        clock_.wait_until(t);
        if (faults_.unplug_after_bytes >= 0 && received_ >= faults_.unplug_after_bytes) {
            unplugged_ = true;
        }
    }

    std::optional<std::uint8_t> read_byte() override {
        ensure_usable();
        auto& queue = firmware_.transmit_queue();
        const Time deadline = clock_.now() + READ_TIMEOUT;
        if (!queue.empty() && queue.front().due <= deadline) {
            const TimedByte next = queue.front();
            queue.pop_front();
            clock_.wait_until(next.due);
            return next.byte;
        }
        clock_.wait_until(deadline);
        return std::nullopt;
    }

    void close() override { closed_ = true; }

private:
    void ensure_usable() const {
        if (closed_) {
            throw LinkError("The port " + port_ + " is closed");
        }
        if (unplugged_) {
            throw LinkError("Serial port " + port_ + " is gone: the board was unplugged");
        }
    }

    std::string port_;
    Faults faults_;
    Firmware firmware_;
    Clock clock_;
    long received_ = 0;
    bool unplugged_ = false;
    bool closed_ = false;
};

} // namespace

std::vector<std::string> simulated_ports() {
    std::vector<std::string> ports;
    for (const std::string& name : circuit_names()) {
        ports.push_back(PORT_PREFIX + name);
    }
    return ports;
}

bool is_simulated_port(const std::string& port) {
    return port.starts_with(PORT_PREFIX);
}

std::unique_ptr<communication::SerialLink> open_simulated_link(const std::string& port, const Faults& faults,
                                                               std::uint64_t seed) {
    std::unique_ptr<Circuit> circuit;
    if (is_simulated_port(port)) {
        circuit = make_circuit(port.substr(std::string_view(PORT_PREFIX).size()));
    }
    if (!circuit) {
        throw LinkError("Cannot open " + port + ": no such simulated board");
    }
    return std::make_unique<SimulatedLink>(port, std::move(circuit), faults, seed);
}

} // namespace sim
