#pragma once

// Drawing a set of curves into a plot, the same way in the window and in files written by the
// command line: one line per curve in the palette's colour for its position, grid on, axes fitted
// to the data.

#include <QColor>
#include <QSize>
#include <QString>

#include <cstddef>
#include <vector>

class QCustomPlot;
class QCPCurve;

namespace gui {

using Curves = std::vector<std::vector<double>>;

// Colour of the j-th curve; the ten colours repeat from the eleventh curve on.
QColor curve_colour(std::size_t j);

// Adds one line through the points in their measured order, in the colour of curve j.
QCPCurve* add_curve(QCustomPlot& plot, std::size_t j, const std::vector<double>& x = {},
                    const std::vector<double>& y = {});

// Removes every curve and both axis labels and turns the grid on. Does not repaint.
void clear_axes(QCustomPlot& plot);

// Fits both axes to the finite points of every curve, with a small margin.
void fit_axes(QCustomPlot& plot);

// Clears the axes, draws curve j from X[j] and Y[j], sets the labels, fits the axes and repaints.
void draw_curves(QCustomPlot& plot, const Curves& X, const Curves& Y, const QString& x_label,
                 const QString& y_label);

// Writes the plot as PDF, JPEG or PNG, by the file name's suffix (PNG when there is none that
// fits). A size of zero keeps the plot's own size. False when the file cannot be written.
bool save_plot(QCustomPlot& plot, const QString& file_name, QSize size = {});

// Draws the curves into a plot of `size` that is never shown, and saves it as save_plot does.
// Needs a QApplication (the offscreen platform will do).
bool render_plot(const Curves& X, const Curves& Y, const QString& x_label, const QString& y_label,
                 const QString& file_name, QSize size = {640, 480});

} // namespace gui
