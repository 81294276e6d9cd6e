#pragma once

// The plot as the window drives it, for the plot benchmarks: stored curves, a growing live
// curve and its ~30 Hz refresh.

#include "plot/curve_plot.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace bench_plot {

using Curves = plot::Curves;

class Plot {
public:
    Plot() {
        plot_.resize(640, 480);
        plot_.show();
        QCoreApplication::processEvents();
    }
    void draw(const Curves& X, const Curves& Y) {
        plot_.show_curves(X, Y, {}, "U [mV]", "I [mA]");
        QCoreApplication::processEvents();
    }
    // The curves drawn as a finished run stores its curve, from within the event loop.
    void store(const Curves& X, const Curves& Y) { plot_.show_curves(X, Y, {}, "U [mV]", "I [mA]"); }
    void pan(double fraction) {
        plot_.xAxis->moveRange(plot_.xAxis->range().size() * fraction);
        plot_.replot();
        QCoreApplication::processEvents();
    }
    void start_live(std::size_t index) { plot_.start_live(index); }
    void add_live(const std::vector<double>& x, const std::vector<double>& y, std::size_t from,
                  std::size_t to) {
        plot::Points points;
        for (std::size_t k = from; k < to; ++k) {
            points.emplace_back(x[k], y[k]);
        }
        plot_.add_live_points(points);
    }
    void add_live_points(const std::vector<std::pair<double, double>>& points) {
        plot_.add_live_points(points);
    }
    void tick() {
        plot_.live().refresh();
        QCoreApplication::processEvents();
    }

private:
    plot::CurvePlot plot_;
};

} // namespace bench_plot
