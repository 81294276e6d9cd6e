#pragma once

// The plot as the window drives it, for the plot benchmarks: stored curves, a growing live
// curve and its ~30 Hz refresh.

#include "gui/plot_drawing.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcustomplot.h>

#include <utility>
#include <vector>

namespace bench_plot {

using Curves = gui::Curves;

class Plot {
public:
    Plot() {
        plot_.resize(640, 480);
        plot_.show();
        refresh_.setSingleShot(true);
        refresh_.setInterval(33);
        QObject::connect(&refresh_, &QTimer::timeout, [this] { tick(); });
        QCoreApplication::processEvents();
    }
    void draw(const Curves& X, const Curves& Y) {
        gui::draw_curves(plot_, X, Y, "U [mV]", "I [mA]");
        QCoreApplication::processEvents();
    }
    void pan(double fraction) {
        plot_.xAxis->moveRange(plot_.xAxis->range().size() * fraction);
        plot_.replot();
        QCoreApplication::processEvents();
    }
    void start_live(std::size_t index) {
        if (live_ != nullptr) {
            plot_.removePlottable(live_);
        }
        live_ = gui::add_curve(plot_, index);
    }
    void add_live(const std::vector<double>& x, const std::vector<double>& y, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            live_->addData(x[k], y[k]);
        }
    }
    void add_live_points(const std::vector<std::pair<double, double>>& points) {
        for (const auto& [x, y] : points) {
            live_->addData(x, y);
        }
        if (!refresh_.isActive()) {
            refresh_.start();
        }
    }
    void tick() {
        gui::fit_axes(plot_);
        plot_.replot();
        QCoreApplication::processEvents();
    }

private:
    QCustomPlot plot_;
    QCPCurve* live_ = nullptr;
    QTimer refresh_;
};

} // namespace bench_plot
