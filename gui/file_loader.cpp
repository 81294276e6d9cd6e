#include "gui/file_loader.h"

#include "files/errors.h"
#include "files/text.h"

#include <QThread>

#include <exception>
#include <new>

namespace gui {

FileLoader::FileLoader(QObject* parent)
    : QObject(parent) {}

FileLoader::~FileLoader() {
    if (thread_ != nullptr) {
        stop_.request_stop();
        thread_->wait();
        delete thread_;
    }
}

bool FileLoader::start(std::function<record::Record()> read, Done done, Failed failed) {
    return start([read = std::move(read)](const std::stop_token&) { return read(); }, std::move(done),
                 std::move(failed));
}

bool FileLoader::start(Read read, Done done, Failed failed) {
    if (thread_ != nullptr) {
        return false;
    }
    outcome_ = std::make_shared<Outcome>();
    stop_ = std::stop_source();
    thread_ = QThread::create([read = std::move(read), outcome = outcome_, stop = stop_.get_token()] {
        try {
            outcome->record = read(stop);
        } catch (const record::ReadError& error) {
            outcome->error = error.what();
        } catch (const files::Stopped& stopped) {
            outcome->error = stopped.what();
        } catch (const std::bad_alloc&) {
            outcome->error = "not enough memory to read the file";
        } catch (const std::exception& error) {
            outcome->error = error.what();
        }
        if (!outcome->record && outcome->error.empty()) {
            outcome->error = "the file could not be read";
        }
    });
    connect(thread_, &QThread::finished, this,
            [this, done = std::move(done), failed = std::move(failed)] { finished(done, failed); });
    thread_->start();
    return true;
}

void FileLoader::finished(Done done, Failed failed) {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    const std::shared_ptr<Outcome> outcome = std::move(outcome_);
    if (outcome->record) {
        try {
            done(*outcome->record);
            return;
        } catch (const std::exception& error) {
            outcome->error = error.what();
        }
    }
    // One line in the log, whatever the file held: its control characters (a line break, an
    // escape sequence) are shown as "\x0a", "\x1b".
    failed(QString::fromStdString(files::printable(outcome->error)));
}

} // namespace gui
