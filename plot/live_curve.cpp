#include "plot/live_curve.h"

#include "plot/curve_plot.h"
#include "plot/decimated_curve.h"

namespace plot {

LiveCurve::LiveCurve(CurvePlot& plot, QCPLayer* layer)
    : QObject(&plot)
    , plot_(plot)
    , layer_(layer) {
    tick_.setSingleShot(true);
    tick_.setInterval(33); // about 30 repaints a second, whatever the board's pace
    connect(&tick_, &QTimer::timeout, this, &LiveCurve::refresh);
}

void LiveCurve::start(std::size_t index) {
    end();
    index_ = index;
    make();
}

void LiveCurve::make() {
    const bool buffers_current = !plot_.hasInvalidatedPaintBuffers();
    curve_ = new DecimatedCurve(plot_.xAxis, plot_.yAxis);
    curve_->setPen(curve_pen(index_));
    curve_->removeFromLegend();
    curve_->setLayer(layer_);
    // Adding a curve marks the buffers of the layers it passed through as out of date, and then
    // the next tick would draw every layer again. An empty curve changes no pixel: buffers that
    // were current still are.
    if (buffers_current) {
        plot_.keep_buffers();
    }
}

void LiveCurve::remake() {
    if (curve_ != nullptr) {
        plot_.removePlottable(curve_);
        make();
        append_points(*curve_, points_);
    }
}

void LiveCurve::end() {
    tick_.stop();
    points_.clear();
    pending_.clear();
    if (curve_ != nullptr) {
        plot_.removePlottable(curve_);
        curve_ = nullptr;
    }
}

void LiveCurve::add(const Points& points) {
    if (curve_ == nullptr) {
        return;
    }
    append_points(*curve_, points);
    points_.insert(points_.end(), points.begin(), points.end());
    pending_.insert(pending_.end(), points.begin(), points.end());
    if (!tick_.isActive()) {
        tick_.start();
    }
}

void LiveCurve::refresh() {
    tick_.stop(); // called early, it serves for the tick that was due
    const bool refit = !plot_.view_held() && outside_view(pending_);
    pending_.clear();
    if (refit) {
        plot_.fit_axes();
        plot_.replot(); // the axes moved: every layer is drawn at the new range
    } else {
        layer_->replot();
    }
}

bool LiveCurve::outside_view(const Points& points) const {
    const QCPRange x = plot_.xAxis->range();
    const QCPRange y = plot_.yAxis->range();
    for (const auto& [px, py] : points) {
        if (plot_.drawable(px, py) && (!x.contains(px) || !y.contains(py))) {
            return true;
        }
    }
    return false;
}

} // namespace plot
