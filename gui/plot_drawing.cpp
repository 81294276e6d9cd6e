/*
 * Draws curves into a QCustomPlot and saves the plot to a file. draw_curves clears, adds, labels
 * and fits before it repaints, so the steps before need no repaint of their own. render_plot runs
 * it on a plot of its own and passes that to save_plot. The plot owns its curves, so a pointer
 * from add_curve is good only until the next clear_axes.
 */
#include "gui/plot_drawing.h"

#include <qcustomplot.h>

#include <array>
#include <cmath>
#include <limits>

namespace gui {
namespace {

constexpr std::array<QRgb, 10> PALETTE = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd,
                                          0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf};

// Bounds of the finite values of one axis over every curve.
struct Bounds {
    // Starting inverted, the bounds take the first finite value for both ends, and empty() can
    // tell that none came.
    double lower = std::numeric_limits<double>::infinity();
    double upper = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (std::isfinite(v)) {
            lower = std::min(lower, v);
            upper = std::max(upper, v);
        }
    }
    bool empty() const { return lower > upper; }
    QCPRange padded() const {
        if (empty()) {
            return {0, 1};
        }
        // A margin of 5 % on each side: 2 to 12 becomes 1.5 to 12.5. A single value has no span,
        // so 100 gives 95 to 105, and 0 gives -0.5 to 0.5.
        const double span = upper - lower;
        const double pad = span > 0 ? span * 0.05 : std::max(std::abs(lower) * 0.05, 0.5);
        return {lower - pad, upper + pad};
    }
};

} // namespace

QColor curve_colour(std::size_t j) {
    return QColor(PALETTE[j % PALETTE.size()]);
}

QCPCurve* add_curve(QCustomPlot& plot, std::size_t j, const std::vector<double>& x,
                    const std::vector<double>& y) {
    // QCPCurve keeps the points in the order given, where QCPGraph would sort them by x and spoil
    // a curve that turns back.
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    curve->setPen(QPen(curve_colour(j), 1.5));
    curve->setScatterStyle(QCPScatterStyle::ssNone);
    // With unequal lengths, the surplus of the longer one is left out.
    const std::size_t n = std::min(x.size(), y.size());
    QVector<double> keys(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    QVector<double> values(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    curve->setData(keys, values);
    return curve;
}

void clear_axes(QCustomPlot& plot) {
    plot.clearPlottables();
    plot.xAxis->setLabel({});
    plot.yAxis->setLabel({});
    plot.xAxis->grid()->setVisible(true);
    plot.yAxis->grid()->setVisible(true);
}

void fit_axes(QCustomPlot& plot) {
    Bounds x;
    Bounds y;
    for (int i = 0; i < plot.plottableCount(); ++i) {
        if (auto* curve = qobject_cast<QCPCurve*>(plot.plottable(i))) {
            for (const QCPCurveData& point : *curve->data()) {
                // The axes are counted apart: a point whose y is not finite still widens the x
                // range.
                x.add(point.key);
                y.add(point.value);
            }
        }
    }
    plot.xAxis->setRange(x.padded());
    plot.yAxis->setRange(y.padded());
}

void draw_curves(QCustomPlot& plot, const Curves& X, const Curves& Y, const QString& x_label,
                 const QString& y_label) {
    clear_axes(plot);
    for (std::size_t j = 0; j < X.size() && j < Y.size(); ++j) {
        add_curve(plot, j, X[j], Y[j]);
    }
    plot.xAxis->setLabel(x_label);
    plot.yAxis->setLabel(y_label);
    fit_axes(plot);
    plot.replot();
}

bool save_plot(QCustomPlot& plot, const QString& file_name, QSize size) {
    // In lower case, so PLOT.PDF counts as pdf. A file with some other suffix keeps its name and
    // gets PNG data.
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    // QCustomPlot takes 0 for "the plot's own size".
    const int width = size.isValid() ? size.width() : 0;
    const int height = size.isValid() ? size.height() : 0;
    if (suffix == "pdf") {
        return plot.savePdf(file_name, width, height);
    }
    if (suffix == "jpg" || suffix == "jpeg") {
        return plot.saveJpg(file_name, width, height);
    }
    return plot.savePng(file_name, width, height);
}

bool render_plot(const Curves& X, const Curves& Y, const QString& x_label, const QString& y_label,
                 const QString& file_name, QSize size) {
    QCustomPlot plot;
    plot.resize(size);
    draw_curves(plot, X, Y, x_label, y_label);
    return save_plot(plot, file_name, size);
}

} // namespace gui
