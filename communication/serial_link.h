#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace communication {

inline constexpr int BAUD_RATE = 115200;
inline constexpr int BITS_PER_BYTE = 10; // on the wire: start bit, 8 data bits, stop bit
inline constexpr std::chrono::milliseconds READ_TIMEOUT{200};

// What the board operations noticed about the replies while carrying on as usual. A sound board
// never gives cause for the last three; whoever owns a run decides what they mean for it.
enum class ReplyEvent {
    Resent,         // an acknowledge loop sent its command again (a time-out or another byte)
    DataByte,       // a data byte of a reading arrived
    DataTimedOut,   // a data byte of a reading did not arrive and was counted as 0
    CodeOutOfRange, // a reading above 4095, which the 12-bit converters cannot give
};

// An open connection to the board, owned by one measurement run.
class SerialLink {
public:
    virtual ~SerialLink() = default;
    // Blocks until every byte is written; LinkError on failure.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // One byte, or empty when none arrives within READ_TIMEOUT; LinkError on failure.
    virtual std::optional<std::uint8_t> read_byte() = 0;
    virtual void close() = 0;

    // Bytes that have arrived and are not read yet, found without waiting. A link that cannot
    // tell answers 0.
    virtual std::size_t bytes_waiting() { return 0; }

    // A write that waits for a board which stopped reading calls `check` now and then; whatever
    // `check` throws abandons the write and leaves the link. A link that never waits long may
    // ignore it.
    virtual void set_interruption(std::function<void()> check) { (void)check; }

    // Told by the board operations; may throw (a run that has seen enough gives up here).
    virtual void notice(ReplyEvent event) { (void)event; }

    // The link's clock. A simulated board may keep a virtual one, on which its waits and its
    // answers are timed; the run times itself by the same clock.
    virtual std::chrono::nanoseconds now() const;
    // Lets `duration` pass with the port open, reading nothing: what arrives meanwhile stays
    // queued. Callers that must be able to stop wait in short slices.
    virtual void idle(std::chrono::milliseconds duration);
    // The latency timer of the port's USB-serial bridge, which holds back what the board sends
    // for up to that long; empty when the port has none or the system does not tell.
    virtual std::optional<std::chrono::milliseconds> latency_timer() { return std::nullopt; }
};

// How a port is opened. The defaults open it as the system does and touch nothing else.
struct OpenOptions {
    // Data Terminal Ready: empty leaves the modem lines as the system sets them on opening (Linux
    // raises DTR, and lowers it again when the port closes). True raises DTR once the port is
    // open and keeps it raised after it closes, so a board that restarts when DTR rises restarts
    // only on the first opening after it is plugged in, and a board that sends only while DTR is
    // up always has it. False lowers DTR as soon as the port is open and keeps it low after it
    // closes. A port without modem lines (a pseudo-terminal) ignores the choice.
    std::optional<bool> dtr;
};

// Opens a serial port by device name at 115200 baud, 8N1, no flow control. LinkError if it cannot.
std::unique_ptr<SerialLink> open_serial_link(const std::string& port);
// The same, with the modem lines as `options` say.
std::unique_ptr<SerialLink> open_serial_link_with(const std::string& port, const OpenOptions& options);

// Device names of the serial ports present, in the order the system lists them.
std::vector<std::string> available_ports();

} // namespace communication
