#pragma once

// The band a tolerance allows around the first reference: its y ± the half-width, a light fill
// under every curve. It is no curve: not in the legend, the fit, the readout or the cursors; it
// is hidden with its reference and goes with it.

#include "plot/plot_types.h"

#include <optional>

class QCPGraph;
class QCPLayer;
class QCustomPlot;

namespace plot {

class ToleranceBand {
public:
    ToleranceBand(QCustomPlot& plot, QCPLayer* layer)
        : plot_(plot)
        , layer_(layer) {}

    // The band's half-width in y; none when empty, not finite or negative.
    void set_half_width(std::optional<double> half_width);
    std::optional<double> half_width() const { return half_width_; }

    // Draws the band around `reference` (none when null) as a function of x, as the comparison
    // takes it: points with no place on a logarithmic x axis are left out, and an edge at or
    // below zero on a logarithmic y axis runs off below the plot.
    void around(const CurveData* reference, bool log_x, bool shown);

    // The band's edges as drawn; null when there is none.
    const QCPGraph* lower() const { return edges_[0]; }
    const QCPGraph* upper() const { return edges_[1]; }

private:
    void remove();

    QCustomPlot& plot_;
    QCPLayer* layer_;
    std::optional<double> half_width_;
    QCPGraph* edges_[2] = {nullptr, nullptr}; // lower and upper, the fill between them
};

} // namespace plot
