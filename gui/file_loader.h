#pragma once

// Reads a file the user chose on a thread of its own, so a large file (a record may take
// seconds to parse) never freezes the window. The outcome is handed back on the GUI thread.

#include "record/record.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace gui {

class FileLoader : public QObject {
public:
    using Read = std::function<record::Record()>;
    using Done = std::function<void(record::Record&)>;
    using Failed = std::function<void(const QString& why)>;

    explicit FileLoader(QObject* parent = nullptr);
    ~FileLoader() override; // waits for a read still going

    // Runs `read` on the worker; `done` or `failed` follows on the GUI thread. Anything `read`
    // or `done` throws (a record::ReadError, running out of memory, a fault of the program)
    // becomes `failed` with its message. Refused (false) while a read is going.
    bool start(Read read, Done done, Failed failed);
    bool busy() const { return thread_ != nullptr; }

private:
    struct Outcome {
        std::optional<record::Record> record;
        QString error;
    };
    void finished(Done done, Failed failed);

    QThread* thread_ = nullptr;
    std::shared_ptr<Outcome> outcome_;
};

} // namespace gui
