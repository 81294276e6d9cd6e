#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace communication {

inline constexpr int BAUD_RATE = 115200;
inline constexpr std::chrono::milliseconds READ_TIMEOUT{200};

// An open connection to the board, owned by one measurement run.
class SerialLink {
public:
    virtual ~SerialLink() = default;
    // Blocks until every byte is written; LinkError on failure.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // One byte, or empty when none arrives within READ_TIMEOUT; LinkError on failure.
    virtual std::optional<std::uint8_t> read_byte() = 0;
    virtual void close() = 0;
};

// Opens a serial port by device name at 115200 baud, 8N1, no flow control. LinkError if it cannot.
std::unique_ptr<SerialLink> open_serial_link(const std::string& port);

// Device names of the serial ports present, in the order the system lists them.
std::vector<std::string> available_ports();

} // namespace communication
