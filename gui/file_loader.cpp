/*
 * Runs a read on a worker thread and brings its result back through a shared Outcome, which the
 * worker fills and finished() reads once the thread has ended. thread_ is also the busy mark:
 * start() sets it and finished() clears it before either callback runs, so a callback may start
 * the next read.
 */
#include "gui/file_loader.h"

#include <QThread>

#include <exception>
#include <new>

namespace gui {

FileLoader::FileLoader(QObject* parent)
    : QObject(parent) {}

FileLoader::~FileLoader() {
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
    }
}

bool FileLoader::start(Read read, Done done, Failed failed) {
    if (thread_ != nullptr) {
        return false;
    }
    outcome_ = std::make_shared<Outcome>();
    thread_ = QThread::create([read = std::move(read), outcome = outcome_] {
        try {
            outcome->record = read();
        } catch (const record::ReadError& error) {
            outcome->error = QString::fromStdString(error.what());
        } catch (const std::bad_alloc&) {
            outcome->error = "not enough memory to read the file";
        } catch (const std::exception& error) {
            outcome->error = QString::fromStdString(error.what());
        }
        // An exception with an empty message would otherwise leave neither a record nor a reason.
        if (!outcome->record && outcome->error.isEmpty()) {
            outcome->error = "the file could not be read";
        }
    });
    connect(thread_, &QThread::finished, this,
            [this, done = std::move(done), failed = std::move(failed)] { finished(done, failed); });
    thread_->start();
    return true;
}

void FileLoader::finished(Done done, Failed failed) {
    // The signal comes while the thread is still winding down, and a QThread must not be deleted
    // before it has ended.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // Taken out of the member so that a read started from a callback cannot replace it.
    const std::shared_ptr<Outcome> outcome = std::move(outcome_);
    if (outcome->record) {
        try {
            done(*outcome->record);
            return;
        } catch (const std::exception& error) {
            outcome->error = QString::fromStdString(error.what());
        }
    }
    // One line in the log: a message never spans lines, whatever the file held.
    QString why = outcome->error;
    why.replace('\n', ' ').replace('\r', ' ');
    failed(why);
}

} // namespace gui
