#pragma once

// Curves as lines in a plot: one line per curve in the pen for its position, reference curves
// dashed and grey, grid on, axes fitted to the data with a small margin.

#include <QColor>
#include <QPen>
#include <QString>

#include <qcustomplot.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace plot {

using Curves = std::vector<std::vector<double>>;
// One label per curve, by index; an empty label, or none at all, shows no name.
using Labels = std::vector<std::string>;

// Colour of the j-th curve: seven colours safe for colour-blind eyes, in turn.
QColor curve_colour(std::size_t j);
// Pen of the j-th curve: its colour, solid for the first seven curves, then in a dash pattern
// of its own for each further seven, so no two of the first 42 curves look alike.
QPen curve_pen(std::size_t j);

// Adds one line through the points in their measured order, in the colour of curve j, named
// `label` in the legend (none when empty). Drawn on `layer`, or the current layer when null.
QCPAbstractPlottable* add_curve(QCustomPlot& plot, std::size_t j, const std::vector<double>& x = {},
                                const std::vector<double>& y = {}, const std::string& label = {},
                                QCPLayer* layer = nullptr);

// Pen of the k-th reference curve: grey, dashed, a pattern of its own for each k.
QPen reference_pen(std::size_t k);

// Removes every curve and both axis labels and turns the grid on. Does not repaint.
void clear_axes(QCustomPlot& plot);

// The drawable values along one axis, and the range that shows them with a small margin.
struct Bounds {
    double lower = std::numeric_limits<double>::infinity();
    double upper = -std::numeric_limits<double>::infinity();
    void add(double v); // values that are not finite are left out
    bool empty() const { return lower > upper; }
    // A twentieth of the span more at either end; on a logarithmic axis, of the decades.
    QCPRange padded(bool log) const;
};

// Fits both axes to the drawable points of every curve shown, with a small margin (on a
// logarithmic y axis, to the positive values only); a tolerance band drawn around a curve is
// left out.
void fit_axes(QCustomPlot& plot);

// Clears the axes, draws curve j from X[j] and Y[j] named labels[j] (no legend is shown), sets the
// axis labels, fits the axes and repaints.
void draw_curves(QCustomPlot& plot, const Curves& X, const Curves& Y, const QString& x_label,
                 const QString& y_label, const Labels& labels = {});

// How many points of the curve have an x or a y that is not finite: they are not drawn.
std::size_t count_not_finite(const std::vector<double>& x, const std::vector<double>& y);

} // namespace plot
