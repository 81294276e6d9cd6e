#pragma once

// Writes a file the user chose on a thread of its own, so a slow target (a FIFO no program reads
// yet, a large record, a slow disk) never freezes the window. While it goes the screen's progress
// row says "Saving <name>…" beside Cancel; Cancel, or the window closing, ends a wait for the
// target (see files::write_output_file). The outcome is handed back on the GUI thread.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

class QThread;

namespace gui {

class MeasurementScreen;

class FileWriter : public QObject {
public:
    // The bytes to write, made on the worker from what the caller handed it (copies: the store may
    // change meanwhile). What it throws is the write's failure; it may give way to `stop` by
    // throwing files::Stopped.
    using Bytes = std::function<std::string(const std::stop_token& stop)>;
    // On the GUI thread: nothing when the file was written, else why not in plain words;
    // CANCELLED when Cancel or the window's closing ended a wait for the target.
    static constexpr std::string_view CANCELLED = "cancelled";
    using Done = std::function<void(const std::optional<std::string>& error)>;

    explicit FileWriter(MeasurementScreen* screen);
    ~FileWriter() override; // requests the stop, then waits for the worker to give way

    // Writes `bytes()` to `path` on the worker, and waits in a nested event loop (the window
    // answering meanwhile) until it has ended and `done` has been told: when it returns, the file
    // is written or `done` has said why not. Refused (false, `done` not called) while another
    // write is going.
    bool write(const QString& path, Bytes bytes, Done done);
    // Ends a write that waits for its target; it then fails as "cancelled".
    void cancel();
    bool busy() const { return thread_ != nullptr; }

private:
    struct Outcome {
        std::optional<std::string> error;
        bool stopped = false;
    };
    void finished(const Done& done);

    MeasurementScreen* screen_;
    QThread* thread_ = nullptr;
    std::stop_source stop_;
    std::shared_ptr<Outcome> outcome_;
};

} // namespace gui
