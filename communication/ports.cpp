/*
 * Turns port names into descriptions and finds a board's port again, by joining what the file
 * system, Qt's port list, sysfs and /proc tell. Each name is first resolved to its device, and
 * that resolved path is what the Qt entries, the stable links and the open files of other
 * processes are compared with. describe_ports does this joining; find_board chooses a single name
 * and hands it to describe_ports, so both give the same kind of answer. Nothing is cached: each
 * call asks the system anew.
 */
#include "communication/ports.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace communication {
namespace {

namespace fs = std::filesystem;

// The device a name leads to; the name itself when it leads nowhere.
std::string device_of(const std::string& name) {
    // canonical follows a whole chain of links but needs the target to exist, so a dangling link
    // comes back unchanged.
    std::error_code error;
    const fs::path target = fs::canonical(name, error);
    return error ? name : target.string();
}

bool is_link(const std::string& name) {
    std::error_code error;
    return fs::is_symlink(name, error);
}

// The link in `folder` that leads to `device`; the first by name when several do.
std::string stable_link_to(const std::string& device, const std::string& folder) {
    // A folder that cannot be opened sets this and gives an empty range, so the result is the same
    // as for no link found.
    std::error_code error;
    std::vector<std::string> links;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        const fs::path target = fs::canonical(entry.path(), ignored);
        // `device` must already be resolved, since it is compared as text with a resolved path.
        // Dangling links are passed over.
        if (!ignored && target.string() == device) {
            links.push_back(entry.path().string());
        }
    }
    if (links.empty()) {
        return {};
    }
    // Directories are listed in no set order; taking the smallest name gives the same link each
    // time, which board_key relies on.
    return *std::min_element(links.begin(), links.end());
}

// Trimming makes a blank field empty, which later checks read as unknown, and lets serial numbers
// compare equal in find_board.
std::string text(const QString& s) {
    return s.trimmed().toStdString();
}

// Without a match the three fields stay empty, as for a pseudo-terminal.
void fill_from_system(PortInfo& info, const std::vector<QSerialPortInfo>& system) {
    for (const QSerialPortInfo& port : system) {
#ifdef Q_OS_WIN
        const bool same = text(port.portName()) == info.device;
#else
        const bool same = text(port.systemLocation()) == info.device;
#endif
        if (same) {
            info.manufacturer = text(port.manufacturer());
            info.description = text(port.description());
            info.serial_number = text(port.serialNumber());
            return;
        }
    }
}

// A file that is missing or unreadable gives an empty line, which callers treat as no answer.
std::string first_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Accepts a number only if nothing but white space surrounds it: "  812\n" gives 812, while "12a",
// an empty text or a value too large for long gives nothing.
std::optional<long> whole_number(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The program's name as it was started (its command name is cut to 15 characters).
std::string process_name(long pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string name = first_line_of(proc + "/cmdline");
    // Arguments in cmdline are separated by NUL bytes, so the cut keeps the first:
    // "/usr/sbin/ModemManager" becomes "ModemManager".
    name = fs::path(name.substr(0, name.find('\0'))).filename().string();
    if (name.empty()) {
        name = first_line_of(proc + "/comm");
    }
    return (name.empty() ? std::string("a program") : name) + " (process " + std::to_string(pid) + ")";
}

} // namespace

std::vector<PortInfo> describe_ports(const std::vector<std::string>& names, const std::string& stable_names) {
    const QList<QSerialPortInfo> listed = QSerialPortInfo::availablePorts();
    // One snapshot of the system's list serves all the names.
    const std::vector<QSerialPortInfo> system(listed.begin(), listed.end());
    std::vector<PortInfo> infos;
    for (const std::string& name : names) {
        PortInfo info;
        info.name = name;
        info.device = device_of(name);
        fill_from_system(info, system);
        // Needs info.device set above, as the folder search looks for links to it.
        info.stable_name = is_link(name) ? name : stable_link_to(info.device, stable_names);
        infos.push_back(std::move(info));
    }
    return infos;
}

std::string port_summary(const PortInfo& info) {
    std::string product = info.description;
    // Bridges often repeat their maker in the product's name ("FTDI FT232R", "Silicon Labs CP2102").
    if (!info.manufacturer.empty() && product.find(info.manufacturer) == std::string::npos) {
        // "FTDI" and "FT232R USB UART" give "FTDI FT232R USB UART"; with no description the maker
        // stands alone.
        product = info.manufacturer + (product.empty() ? "" : " " + product);
    }
    if (info.serial_number.empty()) {
        return product;
    }
    return product + (product.empty() ? "" : ", ") + "serial " + info.serial_number;
}

BoardIdentity identity_of(const PortInfo& info) {
    return {info.name, info.stable_name, info.serial_number};
}

// Settings are kept under this text, so changing the order or the "serial " prefix would lose
// track of those already stored.
std::string board_key(const BoardIdentity& board) {
    if (!board.stable_name.empty()) {
        return board.stable_name;
    }
    if (!board.serial_number.empty()) {
        return "serial " + board.serial_number;
    }
    return board.port;
}

// The first identifier the board has, in the order of board_key, decides alone. If a known stable
// name leads nowhere, neither serial number nor port is tried, so another device on the old port
// is not taken for the board.
std::optional<PortInfo> find_board(const BoardIdentity& board, const std::string& stable_names) {
    const auto present = [](const std::string& name) {
        std::error_code error;
        return fs::exists(name, error); // through a link: its target must be there too
    };
    if (!board.stable_name.empty()) {
        if (!present(board.stable_name)) {
            return std::nullopt;
        }
        // The name the user chose, when that was the stable name itself; else the device now behind it.
        const std::string name = board.port == board.stable_name ? board.port : device_of(board.stable_name);
        // One name in gives exactly one description out, so front() is valid.
        return describe_ports({name}, stable_names).front();
    }
    if (!board.serial_number.empty()) {
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
            if (text(port.serialNumber()) == board.serial_number) {
#ifdef Q_OS_WIN
                return describe_ports({text(port.portName())}, stable_names).front();
#else
                return describe_ports({text(port.systemLocation())}, stable_names).front();
#endif
            }
        }
        return std::nullopt;
    }
    if (!present(board.port)) {
        return std::nullopt;
    }
    return describe_ports({board.port}, stable_names).front();
}

std::optional<std::chrono::milliseconds> port_latency_timer(const std::string& port) {
    const std::string base = fs::path(device_of(port)).filename().string();
    // Tested after links are resolved, so a by-id link to ttyUSB0 passes and a ttyACM port does
    // not.
    if (!base.starts_with("ttyUSB")) {
        return std::nullopt;
    }
    const auto value = whole_number(first_line_of("/sys/class/tty/" + base + "/device/latency_timer"));
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(*value);
}

std::vector<std::string> port_holders(const std::string& port) {
    std::vector<std::string> holders;
#ifdef Q_OS_UNIX
    const std::string device = device_of(port);
    std::vector<long> pids;
    // The lock file of the program that locked the port (Qt's own among them), beside the others,
    // holding its process number: it names the one that keeps us out, even when /proc keeps that
    // process's files from us.
    const std::string relative =
        device.starts_with("/dev/") ? device.substr(5) : fs::path(device).filename().string();
    std::string lock_name = "LCK.." + relative;
    // A device in a subfolder still needs a flat file name: "/dev/pts/3" gives "LCK..pts_3".
    std::replace(lock_name.begin(), lock_name.end(), '/', '_');
    const char* tmp = std::getenv("TMPDIR");
    const std::string folders[] = {"/var/lock",       "/run/lock",
                                   "/etc/locks",      "/var/spool/locks",
                                   "/var/spool/uucp", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"};
    // All folders are read, and two may be the same place through a link, so one process can be
    // found twice.
    for (const std::string& folder : folders) {
        const auto pid = whole_number(first_line_of(folder + "/" + lock_name));
        std::error_code missing;
        // A lock file can outlive its program; a number with no running process is ignored.
        if (pid && *pid > 0 && fs::exists("/proc/" + std::to_string(*pid), missing)) {
            pids.push_back(*pid);
        }
    }
    // Without one, whoever /proc shows holding the device open.
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator(pids.empty() ? "/proc" : "", error)) {
        const auto pid = whole_number(process.path().filename().string());
        // /proc also holds entries that are not processes, such as "meminfo".
        if (!pid) {
            continue;
        }
        std::error_code unreadable; // another user's process: /proc keeps its files from us
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            // The link's text is compared as it stands, so `device` has to be the resolved path. A
            // descriptor closed meanwhile sets `gone`.
            if (fs::read_symlink(fd.path(), gone).string() == device && !gone) {
                pids.push_back(*pid);
                break;
            }
        }
    }
    // unique drops only neighbouring repeats, so the sort must come first.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    for (const long pid : pids) {
        holders.push_back(process_name(pid));
    }
#else
    (void)port;
#endif
    return holders;
}

} // namespace communication
