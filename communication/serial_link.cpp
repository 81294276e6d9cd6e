#include "communication/serial_link.h"

#include "communication/errors.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace communication {
namespace {

class QtSerialLink final : public SerialLink {
public:
    explicit QtSerialLink(const std::string& port) {
        port_.setPortName(QString::fromStdString(port));
        // The modem lines are left as the system sets them when a port opens (DTR and RTS raised
        // on most systems). Boards with a USB serial bridge need DTR up to send, and toggling it
        // on purpose would restart boards that reset on DTR.
        if (!port_.open(QIODevice::ReadWrite)) {
            throw LinkError("Cannot open " + port + ": " + port_.errorString().toStdString());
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
        while (port_.bytesToWrite() > 0) {
            if (!port_.waitForBytesWritten(-1)) {
                fail("write");
            }
        }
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
        const std::string reason = port_.errorString().toStdString();
        port_.close();
        throw LinkError(std::string("Serial ") + what + " failed: " + reason);
    }

    QSerialPort port_;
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
