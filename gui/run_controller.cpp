/*
 * Runs one measurement at a time on a worker thread and brings its points, calls and result back
 * to this object's thread. post_point() and post() queue their entries under mutex_, and
 * deliver_points() empties both queues in one pass, keeping the order of posting. A non-null
 * thread_ marks a run in progress, from start() until finish() clears it.
 */
#include "gui/run_controller.h"

#include <QThread>

#include <algorithm>

namespace gui {

RunController::RunController(QObject* parent)
    : QObject(parent) {}

RunController::~RunController() {
    // The worker uses this object's members, so it must have ended before they go. The queued
    // finish() may never run by then, hence the delete here.
    stop_and_wait();
    delete thread_;
}

measure::PointSink RunController::point_sink() {
    return [this](double x, double y) { post_point(x, y); };
}

// A sweep without a pace can produce thousands of points at once; they travel as one batch per
// pass of the event loop rather than one event each.
void RunController::post_point(double x, double y) {
    bool first;
    {
        const std::lock_guard lock(mutex_);
        // Entries already waiting mean that a delivery is scheduled, so only the first one posts
        // an event.
        first = pending_.empty() && calls_.empty();
        pending_.emplace_back(x, y);
    }
    if (first) {
        QMetaObject::invokeMethod(
            this, [this] { deliver_points(); }, Qt::QueuedConnection);
    }
}

void RunController::post(std::function<void()> call) {
    bool first;
    {
        const std::lock_guard lock(mutex_);
        first = pending_.empty() && calls_.empty();
        // Each call is stored with the number of points queued before it, which fixes its place
        // among them.
        calls_.emplace_back(pending_.size(), std::move(call));
    }
    if (first) {
        QMetaObject::invokeMethod(
            this, [this] { deliver_points(); }, Qt::QueuedConnection);
    }
}

void RunController::deliver_points() {
    Points batch;
    std::vector<std::pair<std::size_t, std::function<void()>>> calls;
    {
        // Swapping keeps the lock short; the handlers run without it, so they may post again
        // without deadlock.
        const std::lock_guard lock(mutex_);
        batch.swap(pending_);
        calls.swap(calls_);
    }
    if (calls.empty()) {
        if (!batch.empty() && on_points) {
            on_points(batch);
        }
        return;
    }
    std::size_t from = 0;
    const auto points_up_to = [&](std::size_t to) {
        if (to > from && on_points) {
            on_points(Points(batch.begin() + static_cast<std::ptrdiff_t>(from),
                             batch.begin() + static_cast<std::ptrdiff_t>(to)));
        }
        from = std::max(from, to);
    };
    // With five points and a call stored at 3, points 0 to 2 go out, then the call runs, then
    // points 3 and 4 follow.
    for (auto& [before, call] : calls) {
        points_up_to(before);
        call();
    }
    points_up_to(batch.size());
}

void RunController::start(measure::RunRequest request) {
    if (thread_ != nullptr) {
        return;
    }
    // A stop request cannot be withdrawn, so each run needs a fresh source.
    stop_ = std::stop_source();
    request.on_waiting = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (on_waiting) {
                    on_waiting();
                }
            },
            Qt::QueuedConnection);
    };
    request.on_checked = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (on_checked) {
                    on_checked();
                }
            },
            Qt::QueuedConnection);
    };
    thread_ = QThread::create([this, request = std::move(request), stop = stop_.get_token()] {
        const measure::RunResult result = measure::run_measurement(request, stop);
        QMetaObject::invokeMethod(
            this, [this, result] { finish(result); }, Qt::QueuedConnection);
    });
    thread_->start();
}

void RunController::stop_and_wait() {
    if (thread_ != nullptr) {
        stop_.request_stop();
        thread_->wait();
    }
}

void RunController::finish(const measure::RunResult& result) {
    // Points and calls still queued are handed over before on_finished is called.
    deliver_points();
    thread_->wait();
    delete thread_;
    // Cleared before on_finished, so that the handler can start the next run straight away.
    thread_ = nullptr;
    if (on_finished) {
        on_finished(result);
    }
}

} // namespace gui
