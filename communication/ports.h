#pragma once

// What the system tells about a serial port: who made the bridge behind it, its serial number,
// a name that stays the same when the board is plugged in again, who holds it open, and how long
// its bridge holds back what the board sends.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace communication {

// Where udev keeps a link per USB-serial port named by the bridge's maker, product and serial
// number: the same link whichever ttyUSB or ttyACM number the port gets.
inline constexpr const char* STABLE_NAMES_FOLDER = "/dev/serial/by-id";

struct PortInfo {
    std::string name = {};          // what opens it, as given: "/dev/ttyUSB0", "COM3", a link
    std::string device = {};        // the device it is now: a link's target, else the name
    std::string manufacturer = {};  // "FTDI"; empty when the system does not say
    std::string description = {};   // the product as the bridge names itself: "FT232R USB UART"
    std::string serial_number = {}; // the bridge's serial number: "A10K3ZP"
    // A name that follows the board when it is plugged in again: the port's link in the folder of
    // stable names, or the name itself when that is a symbolic link (a link the user or a udev
    // rule made, or vantrel-board-sim's --alias). Empty when it has none.
    std::string stable_name = {};
};

// Each of `names` described, in the same order. A name the system does not list (a
// pseudo-terminal, a link) gets what the file system tells. `stable_names` is the folder of
// stable names to look in.
std::vector<PortInfo> describe_ports(const std::vector<std::string>& names,
                                     const std::string& stable_names = STABLE_NAMES_FOLDER);

// "FTDI FT232R USB UART, serial A10K3ZP": the parts that are known; empty when none is.
std::string port_summary(const PortInfo& info);

// What finds a board again after it was unplugged: the port it was on, and the stable name and
// serial number that port had.
struct BoardIdentity {
    std::string port = {};
    std::string stable_name = {};
    std::string serial_number = {};
};
BoardIdentity identity_of(const PortInfo& info);
// The key a board's settings are kept under: its stable name, else its serial number, else its port.
std::string board_key(const BoardIdentity& board);

// The port the board is on now: its stable name while that leads to a device, else the port
// whose bridge has its serial number, else its port while that exists. Empty when it is not there.
std::optional<PortInfo> find_board(const BoardIdentity& board,
                                   const std::string& stable_names = STABLE_NAMES_FOLDER);

// The latency timer of a USB-serial bridge's port, as Linux tells in sysfs (ttyUSB ports of the
// bridges that have one); empty elsewhere.
std::optional<std::chrono::milliseconds> port_latency_timer(const std::string& port);

// The programs that hold `port` open, as "ModemManager (process 812)": those whose open files
// /proc shows us, and the one named in the port's lock file. Empty when none is found.
std::vector<std::string> port_holders(const std::string& port);

} // namespace communication
