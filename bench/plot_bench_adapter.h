#pragma once

// The plot as the window drives it, for the plot benchmarks: stored curves, a growing live
// curve and its ~30 Hz refresh, a resize, a curve hidden from the legend.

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
    // The curves handed over and drawn as the window's event loop draws them: what the GUI
    // thread does.
    void draw(const Curves& X, const Curves& Y) {
        plot_.show_curves(X, Y, {}, "U [mV]", "I [mA]");
        QCoreApplication::processEvents();
    }
    // Until the screen shows the curves exactly: a picture drawn off the GUI thread in place.
    void complete() { plot_.finish_drawing(); }
    // The curves drawn as a finished run stores its curve, from within the event loop.
    void store(const Curves& X, const Curves& Y) { plot_.show_curves(X, Y, {}, "U [mV]", "I [mA]"); }
    void resize(QSize size) {
        plot_.resize(size);
        QCoreApplication::processEvents();
    }
    // As a click on the legend entry of stored curve j does.
    void set_shown(std::size_t j, bool shown) {
        plot_.set_curve_shown(plot::CurveId::stored(j), shown);
        QCoreApplication::processEvents();
    }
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
