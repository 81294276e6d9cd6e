#include "communication/serial_link.h"

#include "communication/errors.h"
#include "communication/ports.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif

namespace communication {
namespace {

// How long a write waits for the board before it asks the run whether to give up.
constexpr int WRITE_SLICE_MS = 100;

#ifdef Q_OS_UNIX
// Whether the user is a member of `gid` in the group database (which a session started before
// he joined does not show yet).
bool user_in_group(gid_t gid) {
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// A port the user may not open: what to do, from the group that owns this very device.
std::string permission_hint(const std::string& port) {
    struct stat device {};
    if (::stat(port.c_str(), &device) != 0) {
        return "permission denied";
    }
    const group* owner = ::getgrgid(device.st_gid);
    const std::string name = owner != nullptr ? owner->gr_name : std::to_string(device.st_gid);
    const bool group_may = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!group_may || device.st_gid == 0) {
        return "permission denied; the port belongs to the group " + name +
               ", which gives you no way in: a udev rule can give it a group to join (README: Real boards)";
    }
    if (user_in_group(device.st_gid)) {
        return "permission denied; you are in the group " + name +
               " that owns the port, but this session began before you joined it: log out and in again";
    }
    return "permission denied; add your user to the group " + name +
           " that owns the port (sudo adduser $USER " + name + ") and log in again";
}

// Another program holds the port: which, where the system says.
std::string busy_text(const std::string& port) {
    const std::vector<std::string> holders = port_holders(port);
    std::string who = "another program";
    if (!holders.empty()) {
        who.clear();
        for (const std::string& holder : holders) {
            who += (who.empty() ? "" : ", ") + holder;
        }
    }
    return "the port is in use by " + who +
           "; close it, or wait until it lets the port go (README: Real boards)";
}
#endif

// Why a port would not open, in words that say what to do about it.
std::string open_failure(const std::string& port, const QSerialPort& serial) {
#ifdef Q_OS_UNIX
    // Qt reports a port that another program holds (its lock file, or exclusive use) as a
    // permission error too; only the device node's own mode says which it is.
    if (::access(port.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return permission_hint(port);
    }
    if (serial.error() == QSerialPort::PermissionError) {
        return busy_text(port);
    }
#endif
    if (serial.error() == QSerialPort::DeviceNotFoundError) {
        return "no such port";
    }
    return serial.errorString().toStdString();
}

#ifdef Q_OS_UNIX
// DTR up or down on an open port; a port without modem lines (a pseudo-terminal) has nothing to
// set, and that is no failure.
bool set_dtr(int fd, bool raised) {
    int bits = TIOCM_DTR;
    return ::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0 || errno == ENOTTY || errno == EINVAL;
}

bool set_hang_up_on_close(int fd, bool hang_up) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return false;
    }
    t.c_cflag = hang_up ? (t.c_cflag | HUPCL) : (t.c_cflag & ~tcflag_t{HUPCL});
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}
#endif

class QtSerialLink final : public SerialLink {
public:
    QtSerialLink(const std::string& port, const OpenOptions& options)
        : options_(options) {
        port_.setPortName(QString::fromStdString(port));
        // Unless asked otherwise, the modem lines are left as the system sets them when a port
        // opens (DTR and RTS raised on most systems). Boards with a USB serial bridge need DTR up
        // to send, and toggling it on purpose would restart boards that reset on DTR.
        if (!port_.open(QIODevice::ReadWrite)) {
            throw LinkError("Cannot open " + port + ": " + open_failure(port, port_));
        }
        const bool framed = port_.setBaudRate(BAUD_RATE) && port_.setDataBits(QSerialPort::Data8) &&
                            port_.setParity(QSerialPort::NoParity) &&
                            port_.setStopBits(QSerialPort::OneStop) &&
                            port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!framed) {
            const std::string reason = port_.errorString().toStdString();
            port_.close();
            throw LinkError("Cannot configure " + port + ": " + reason);
        }
#ifdef Q_OS_UNIX
        if (options_.dtr && !set_dtr(port_.handle(), *options_.dtr)) {
            const std::string reason = std::strerror(errno);
            port_.close();
            throw LinkError("Cannot set DTR on " + port + ": " + reason);
        }
#endif
        device_ = port;
        try_low_latency();
    }

    ~QtSerialLink() override {
        close();
    }

    void write(std::span<const std::uint8_t> bytes) override {
        ensure_open();
        const auto size = static_cast<qint64>(bytes.size());
        if (port_.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
            fail("write");
        }
        // No write time-out: a slow board is waited for as long as it takes, but in slices, so
        // that a run can still be stopped when the board has stopped reading altogether.
        while (port_.bytesToWrite() > 0) {
            if (port_.waitForBytesWritten(WRITE_SLICE_MS)) {
                continue;
            }
            if (port_.error() != QSerialPort::TimeoutError) {
                fail("write");
            }
            port_.clearError();
            if (interruption_) {
                try {
                    interruption_();
                } catch (...) {
                    // What the board never took would otherwise go out to the next command's
                    // board, or hold up the close.
                    port_.clear(QSerialPort::Output);
                    throw;
                }
            }
        }
    }

    std::size_t bytes_waiting() override {
        ensure_open();
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(0)) {
            if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError) {
                fail("read");
            }
            port_.clearError();
        }
        return static_cast<std::size_t>(port_.bytesAvailable());
    }

    void set_interruption(std::function<void()> check) override {
        interruption_ = std::move(check);
    }

    std::optional<std::uint8_t> read_byte() override {
        ensure_open();
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(static_cast<int>(READ_TIMEOUT.count()))) {
            if (port_.error() == QSerialPort::TimeoutError) {
                port_.clearError();
                return std::nullopt;
            }
            fail("read");
        }
        char byte = 0;
        if (port_.read(&byte, 1) != 1) {
            fail("read");
        }
        return static_cast<std::uint8_t>(byte);
    }

    void close() override {
        if (!port_.isOpen()) {
            return;
        }
        restore_latency();
#ifdef Q_OS_UNIX
        if (options_.dtr) {
            // Qt puts back the settings the port had before it opened, hang-up on close included,
            // and closing then drops DTR; a second descriptor keeps the port open past Qt's close,
            // so the port's last close follows the DTR choice instead.
            const int kept = ::dup(port_.handle());
            port_.close();
            if (kept >= 0) {
                set_hang_up_on_close(kept, !*options_.dtr);
                ::close(kept);
            }
            return;
        }
#endif
        port_.close();
    }

    std::optional<std::chrono::milliseconds> latency_timer() override {
        return port_latency_timer(device_);
    }

private:
    // The driver's low-latency mode (USB-serial bridges whose driver knows it set their latency
    // timer to 1 ms with it): tried on ttyUSB ports, and undone on closing. A driver that refuses
    // it leaves the port as it was.
    void try_low_latency() {
#ifdef Q_OS_LINUX
        std::error_code error;
        const std::string base = std::filesystem::weakly_canonical(device_, error).filename().string();
        serial_struct serial{};
        if (!base.starts_with("ttyUSB") || ::ioctl(port_.handle(), TIOCGSERIAL, &serial) != 0 ||
            (serial.flags & ASYNC_LOW_LATENCY) != 0) {
            return;
        }
        const int before = serial.flags;
        serial.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(port_.handle(), TIOCSSERIAL, &serial) == 0) {
            flags_before_low_latency_ = before;
        }
#endif
    }

    void restore_latency() {
#ifdef Q_OS_LINUX
        serial_struct serial{};
        if (flags_before_low_latency_ && ::ioctl(port_.handle(), TIOCGSERIAL, &serial) == 0) {
            serial.flags = *flags_before_low_latency_;
            ::ioctl(port_.handle(), TIOCSSERIAL, &serial);
        }
        flags_before_low_latency_.reset();
#endif
    }

    void ensure_open() {
        if (!port_.isOpen()) {
            throw LinkError("The port " + port_.portName().toStdString() + " is closed");
        }
    }

    [[noreturn]] void fail(const char* what) {
        // A board unplugged, or a bridge that closed, is the one way a read or write on an open
        // port fails, and the system's words then belong to whatever call failed before
        // ("Inappropriate ioctl for device"); say what happened instead.
        const QSerialPort::SerialPortError error = port_.error();
        const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                          error == QSerialPort::WriteError;
        const std::string reason = gone ? "the port went away" : port_.errorString().toStdString();
        close();
        throw LinkError(std::string("Serial ") + what + " failed: " + reason);
    }

    OpenOptions options_;
    std::string device_;
    QSerialPort port_;
    std::function<void()> interruption_;
    std::optional<int> flags_before_low_latency_;
};

} // namespace

std::chrono::nanoseconds SerialLink::now() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

void SerialLink::idle(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::unique_ptr<SerialLink> open_serial_link(const std::string& port) {
    return std::make_unique<QtSerialLink>(port, OpenOptions{});
}

std::unique_ptr<SerialLink> open_serial_link_with(const std::string& port, const OpenOptions& options) {
    return std::make_unique<QtSerialLink>(port, options);
}

std::vector<std::string> available_ports() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        names.push_back(info.portName().toStdString()); // "COM3"
#else
        names.push_back(info.systemLocation().toStdString()); // "/dev/ttyUSB0"
#endif
    }
    return names;
}

} // namespace communication
