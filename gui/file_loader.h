#pragma once

// Reads a file the user chose on a thread of its own, so a large file (a record may take
// seconds to parse) never freezes the window. The outcome is handed back on the GUI thread. A read
// that waits (a FIFO no program writes into, a device that sends nothing) gives way when the
// loader is destroyed, as it is when the window closes.

#include "record/record.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QThread;

namespace gui {

class FileLoader : public QObject {
public:
    // The read is handed the loader's stop request, to pass on to the file functions.
    using Read = std::function<record::Record(const std::stop_token& stop)>;
    using Done = std::function<void(record::Record&)>;
    using Failed = std::function<void(const QString& why)>;

    explicit FileLoader(QObject* parent = nullptr);
    ~FileLoader() override; // requests the stop, then waits for the read to give way

    // Runs `read` on the worker; `done` or `failed` follows on the GUI thread. Anything `read`
    // or `done` throws (a record::ReadError, running out of memory, a fault of the program)
    // becomes `failed` with its message, on one line, control characters escaped. Refused
    // (false) while a read is going.
    bool start(Read read, Done done, Failed failed);
    // The same for a read that needs no stop request.
    bool start(std::function<record::Record()> read, Done done, Failed failed);
    bool busy() const { return thread_ != nullptr; }

private:
    struct Outcome {
        std::optional<record::Record> record;
        std::string error;
    };
    void finished(Done done, Failed failed);

    QThread* thread_ = nullptr;
    std::stop_source stop_;
    std::shared_ptr<Outcome> outcome_;
};

} // namespace gui
