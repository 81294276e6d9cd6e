/*
 * Turns curves into plottables with a pen picked by position, and fits the axes to the points they
 * hold. draw_curves() runs the whole pass: clear, add the curves, label, fit, repaint. fit_axes()
 * gathers points into two Bounds, one for each axis, and sets the ranges from their padded
 * results, so it has to follow the adding of curves.
 */
#include "plot/plot_drawing.h"

#include "plot/decimated_curve.h"

#include <qcustomplot.h>

#include <array>
#include <cmath>
#include <limits>

namespace plot {
namespace {

// Seven colours people with the common colour-vision deficiencies still tell apart (no yellow,
// which vanishes on white), each drawn in six dash patterns: 42 curves before a look repeats.
constexpr std::array<QRgb, 7> PALETTE = {0x0072b2, 0xd55e00, 0x009e73, 0xcc79a7,
                                         0xe69f00, 0x56b4e9, 0x000000};
constexpr std::array<Qt::PenStyle, 6> CURVE_DASHES = {
    Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine, Qt::CustomDashLine};

// Lighter than the palette's grey, so a reference never passes for the eighth curve.
constexpr QRgb REFERENCE_GREY = 0xa0a0a0;

template <class Data> void add_points(const Data& data, Bounds& x, Bounds& y, bool log_x, bool log_y) {
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const auto& point = *it;
        // A point counts whole or not at all: on a logarithmic y axis, (5, -1) widens neither
        // range. Zero has to stay out there, since padded() divides by the lower bound.
        if (std::isfinite(point.key) && std::isfinite(point.value) && (!log_x || point.key > 0) &&
            (!log_y || point.value > 0)) {
            x.add(point.key);
            y.add(point.value);
        }
    }
}

void name(QCPAbstractPlottable* plottable, const QString& label) {
    plottable->setName(label);
    // Without the removal a nameless curve could keep a blank row in the legend.
    if (label.isEmpty()) {
        plottable->removeFromLegend();
    }
}

} // namespace

void Bounds::add(double v) {
    if (std::isfinite(v)) {
        // The bounds start inverted, at plus and minus infinity, so the first value sets both.
        lower = std::min(lower, v);
        upper = std::max(upper, v);
    }
}

QCPRange Bounds::padded(bool log) const {
    if (log) {
        // The same margin on a logarithmic axis: a twentieth of the decades shown.
        if (empty()) {
            return {1, 10};
        }
        // 1 to 100 gives a factor of about 1.26, so about 0.79 to 126 is shown. A single value has
        // no decades to take a share of and gets a factor of two: 5 shows as 2.5 to 10.
        const double factor = upper > lower ? std::pow(upper / lower, 0.05) : 2.0;
        return {lower / factor, upper * factor};
    }
    if (empty()) {
        return {0, 1};
    }
    const double span = upper - lower;
    // A single value still needs a range with some width: 100 gives 95 to 105, and 0 gives -0.5 to
    // 0.5.
    const double pad = span > 0 ? span * 0.05 : std::max(std::abs(lower) * 0.05, 0.5);
    return {lower - pad, upper + pad};
}

QColor curve_colour(std::size_t j) {
    return QColor(PALETTE[j % PALETTE.size()]);
}

QPen curve_pen(std::size_t j) {
    QPen pen(curve_colour(j), 1.5);
    // The dash moves on once per full round of colours: j = 9 takes colour 2 with dash 1, and j =
    // 42 is back at colour 0, solid.
    const Qt::PenStyle dash = CURVE_DASHES[(j / PALETTE.size()) % CURVE_DASHES.size()];
    pen.setStyle(dash);
    if (dash == Qt::CustomDashLine) {
        // Dashes and gaps alternate, measured in pen widths.
        pen.setDashPattern({8, 2, 2, 2, 2, 2}); // long, short, short
    }
    return pen;
}

QCPAbstractPlottable* add_curve(QCustomPlot& plot, std::size_t j, const std::vector<double>& x,
                                const std::vector<double>& y, const std::string& label, QCPLayer* layer) {
    QCPAbstractPlottable* curve = add_plottable(plot, x, y, layer);
    curve->setPen(curve_pen(j));
    name(curve, QString::fromStdString(label));
    return curve;
}

QPen reference_pen(std::size_t k) {
    constexpr std::array<Qt::PenStyle, 4> DASHES = {Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                    Qt::DashDotDotLine};
    // Solid is not among the patterns, and they come round after four: k = 4 looks like k = 0.
    return QPen(QColor(REFERENCE_GREY), 1.5, DASHES[k % DASHES.size()]);
}

void clear_axes(QCustomPlot& plot) {
    // This deletes the plottables, so pointers add_curve() returned earlier must not be used
    // afterwards.
    plot.clearPlottables();
    plot.xAxis->setLabel({});
    plot.yAxis->setLabel({});
    plot.xAxis->grid()->setVisible(true);
    plot.yAxis->grid()->setVisible(true);
}

void fit_axes(QCustomPlot& plot) {
    const bool log_x = plot.xAxis->scaleType() == QCPAxis::stLogarithmic;
    const bool log_y = plot.yAxis->scaleType() == QCPAxis::stLogarithmic;
    Bounds x;
    Bounds y;
    for (int i = 0; i < plot.plottableCount(); ++i) {
        if (!plot.plottable(i)->visible()) {
            continue; // hidden from the legend: the axes show what is drawn
        }
        if (plot.plottable(i)->property("vantrel_band").toBool()) {
            continue; // a tolerance band is drawn around curves, not fitted to
        }
        // A plottable of any other type matches neither cast and adds nothing to the bounds.
        if (auto* curve = qobject_cast<QCPCurve*>(plot.plottable(i))) {
            add_points(*curve->data(), x, y, log_x, log_y);
        } else if (auto* graph = qobject_cast<QCPGraph*>(plot.plottable(i))) {
            add_points(*graph->data(), x, y, log_x, log_y);
        }
    }
    // With no drawable point the range falls back to 0 to 1, or 1 to 10 on a logarithmic axis.
    plot.xAxis->setRange(x.padded(log_x));
    plot.yAxis->setRange(y.padded(log_y));
}

void draw_curves(QCustomPlot& plot, const Curves& X, const Curves& Y, const QString& x_label,
                 const QString& y_label, const Labels& labels) {
    clear_axes(plot);
    // Stops at the shorter of X and Y; curves beyond the end of labels go unnamed.
    for (std::size_t j = 0; j < X.size() && j < Y.size(); ++j) {
        add_curve(plot, j, X[j], Y[j], j < labels.size() ? labels[j] : std::string());
    }
    plot.xAxis->setLabel(x_label);
    plot.yAxis->setLabel(y_label);
    fit_axes(plot);
    plot.replot();
}

std::size_t count_not_finite(const std::vector<double>& x, const std::vector<double>& y) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
        // A point bad in both x and y counts once, and values past the shorter vector are not
        // looked at.
        n += std::isfinite(x[k]) && std::isfinite(y[k]) ? 0 : 1;
    }
    return n;
}

} // namespace plot
