/*
 * Makes a file's bytes and writes them on a worker thread while write() waits in a nested event
 * loop. stop_ carries a cancel to the worker and the shared Outcome carries the result back.
 * finished() frees the thread and ends the busy display before it calls done, and only then does
 * the loop quit.
 */
#include "gui/file_writer.h"

#include "files/errors.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "files/text.h"
#include "gui/measurement_screen.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <exception>
#include <new>

namespace gui {

FileWriter::FileWriter(MeasurementScreen* screen)
    : QObject(screen)
    , screen_(screen) {}

FileWriter::~FileWriter() {
    if (thread_ != nullptr) {
        stop_.request_stop();
        thread_->wait();
        delete thread_;
    }
}

void FileWriter::cancel() {
    stop_.request_stop();
}

bool FileWriter::write(const QString& path, Bytes bytes, Done done) {
    if (thread_ != nullptr) {
        return false;
    }
    outcome_ = std::make_shared<Outcome>();
    // A stop source stays stopped once asked, so each write needs a new one or an earlier cancel
    // would end it too.
    stop_ = std::stop_source();
    thread_ = QThread::create(
        [path = path.toStdString(), bytes = std::move(bytes), outcome = outcome_, stop = stop_.get_token()] {
            try {
                outcome->error = files::write_output_file(path, bytes(stop), stop);
            } catch (const files::Stopped&) {
                outcome->stopped = true;
            } catch (const std::bad_alloc&) {
                outcome->error = "not enough memory";
            } catch (const std::exception& error) {
                outcome->error = error.what();
            }
        });
    QEventLoop wait;
    // The loop lives on write()'s stack and may be gone when this runs, if it ended early; the
    // QPointer is then null.
    connect(thread_, &QThread::finished, this, [this, done = std::move(done), loop = QPointer(&wait)] {
        finished(done);
        if (loop) {
            loop->quit();
        }
    });
    screen_->show_busy("Saving " + QString::fromStdString(files::file_name(path.toStdString())) + "…",
                       [this] { cancel(); });
    // The finished signal is queued to this thread, so even a write that ends at once is handled
    // inside wait.exec().
    thread_->start();
    // Until the worker has ended; the loop also ends when the program quits, the write then
    // giving way to the stop the window's closing requested.
    wait.exec();
    return true;
}

void FileWriter::finished(const Done& done) {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    screen_->end_busy();
    const std::shared_ptr<Outcome> outcome = std::move(outcome_);
    if (outcome->stopped) {
        done(std::string(CANCELLED));
    } else {
        done(outcome->error ? std::optional(files::printable(*outcome->error)) : std::nullopt);
    }
}

} // namespace gui
