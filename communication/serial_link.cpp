#include "communication/serial_link.h"

#include "communication/errors.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace communication {
namespace {

// How long a write waits for the board before it asks the run whether to give up.
constexpr int WRITE_SLICE_MS = 100;

// Why a port would not open, in words that say what to do about it.
std::string open_failure(const std::string& port, const QSerialPort& serial) {
#ifdef Q_OS_UNIX
    // Qt reports a port locked by another program as a permission error too; only the device
    // node's own mode says which it is.
    if (::access(port.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return "permission denied; on Debian add your user to the dialout group (sudo adduser $USER "
               "dialout) and log in again";
    }
#endif
    if (serial.error() == QSerialPort::DeviceNotFoundError) {
        return "no such port";
    }
    return serial.errorString().toStdString();
}

class QtSerialLink final : public SerialLink {
public:
    explicit QtSerialLink(const std::string& port) {
        port_.setPortName(QString::fromStdString(port));
        // The modem lines are left as the system sets them when a port opens (DTR and RTS raised
        // on most systems). Boards with a USB serial bridge need DTR up to send, and toggling it
        // on purpose would restart boards that reset on DTR.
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
    }

    ~QtSerialLink() override { close(); }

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

    void set_interruption(std::function<void()> check) override { interruption_ = std::move(check); }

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
        if (port_.isOpen()) {
            port_.close();
        }
    }

private:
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
        port_.close();
        throw LinkError(std::string("Serial ") + what + " failed: " + reason);
    }

    QSerialPort port_;
    std::function<void()> interruption_;
};

} // namespace

std::unique_ptr<SerialLink> open_serial_link(const std::string& port) {
    return std::make_unique<QtSerialLink>(port);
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
