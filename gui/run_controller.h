#pragma once

// Runs the board side of one measurement on a worker thread and brings its news back to the
// GUI thread: the board answered the check, points measured, the outcome. The worker owns the
// link; widgets are touched only by the callbacks, which always run on the GUI thread.

#include "measure/curve.h"
#include "measure/run.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

class QThread;

namespace gui {

using Points = std::vector<std::pair<double, double>>;

class RunController : public QObject {
public:
    explicit RunController(QObject* parent = nullptr);
    ~RunController() override; // stops a run still going and waits for its worker

    std::function<void()> on_waiting; // the run waits after opening the port for the board to start
    std::function<void()> on_checked;
    std::function<void(const Points&)> on_points;
    std::function<void(const measure::RunResult&)> on_finished;

    // A sink for the job's procedure: it may be called on the worker thread. Points reach
    // on_points in batches, in the order measured, before the run's outcome.
    measure::PointSink point_sink();
    // Runs `call` on the GUI thread after every point posted before it has reached on_points, and
    // before any posted after it: a family's finished curve arrives between its points and the
    // next curve's. May be called on the worker thread.
    void post(std::function<void()> call);

    // Starts measure::run_measurement; the request's own on_checked and on_waiting are replaced.
    void start(measure::RunRequest request);
    bool running() const { return thread_ != nullptr; }
    void request_stop() { stop_.request_stop(); }
    // Stops the run and waits until its worker has reset the board and released the port.
    void stop_and_wait();

private:
    void post_point(double x, double y);
    void deliver_points();
    void finish(const measure::RunResult& result);

    QThread* thread_ = nullptr;
    std::stop_source stop_;
    std::mutex mutex_;
    // Guarded by mutex_: points not yet delivered, and the calls posted among them, each with the
    // number of pending points that came before it.
    Points pending_;
    std::vector<std::pair<std::size_t, std::function<void()>>> calls_;
};

} // namespace gui
