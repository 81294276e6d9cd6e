#include "plot/plot_drawing.h"

#include "plot/decimated_curve.h"

#include <qcustomplot.h>

#include <array>
#include <cmath>
#include <limits>

namespace plot {
namespace {

constexpr std::array<QRgb, 10> PALETTE = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd,
                                          0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf};

// Lighter than the palette's grey, so a reference never passes for the eighth curve.
constexpr QRgb REFERENCE_GREY = 0xa0a0a0;

// Bounds of the drawable values of one axis over every curve.
struct Bounds {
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
        const double span = upper - lower;
        const double pad = span > 0 ? span * 0.05 : std::max(std::abs(lower) * 0.05, 0.5);
        return {lower - pad, upper + pad};
    }
    // The same margin on a logarithmic axis: a twentieth of the decades shown.
    QCPRange padded_log() const {
        if (empty()) {
            return {1, 10};
        }
        const double factor = upper > lower ? std::pow(upper / lower, 0.05) : 2.0;
        return {lower / factor, upper * factor};
    }
};

template <class Data> void add_points(const Data& data, Bounds& x, Bounds& y, bool log_y) {
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const auto& point = *it;
        if (std::isfinite(point.key) && std::isfinite(point.value) && (!log_y || point.value > 0)) {
            x.add(point.key);
            y.add(point.value);
        }
    }
}

void name(QCPAbstractPlottable* plottable, const QString& label) {
    plottable->setName(label);
    if (label.isEmpty()) {
        plottable->removeFromLegend();
    }
}

} // namespace

QColor curve_colour(std::size_t j) {
    return QColor(PALETTE[j % PALETTE.size()]);
}

QCPAbstractPlottable* add_curve(QCustomPlot& plot, std::size_t j, const std::vector<double>& x,
                                const std::vector<double>& y, const std::string& label, QCPLayer* layer) {
    QCPAbstractPlottable* curve = add_plottable(plot, x, y, layer);
    curve->setPen(QPen(curve_colour(j), 1.5));
    name(curve, QString::fromStdString(label));
    return curve;
}

QCPAbstractPlottable* add_reference_curve(QCustomPlot& plot, std::size_t k, const std::vector<double>& x,
                                          const std::vector<double>& y, const QString& label,
                                          QCPLayer* layer) {
    constexpr std::array<Qt::PenStyle, 4> DASHES = {Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                    Qt::DashDotDotLine};
    QCPAbstractPlottable* curve = add_plottable(plot, x, y, layer);
    curve->setPen(QPen(QColor(REFERENCE_GREY), 1.5, DASHES[k % DASHES.size()]));
    name(curve, label);
    return curve;
}

void clear_axes(QCustomPlot& plot) {
    plot.clearPlottables();
    plot.xAxis->setLabel({});
    plot.yAxis->setLabel({});
    plot.xAxis->grid()->setVisible(true);
    plot.yAxis->grid()->setVisible(true);
    plot.legend->setVisible(false);
}

void fit_axes(QCustomPlot& plot) {
    const bool log_y = plot.yAxis->scaleType() == QCPAxis::stLogarithmic;
    Bounds x;
    Bounds y;
    for (int i = 0; i < plot.plottableCount(); ++i) {
        if (auto* curve = qobject_cast<QCPCurve*>(plot.plottable(i))) {
            add_points(*curve->data(), x, y, log_y);
        } else if (auto* graph = qobject_cast<QCPGraph*>(plot.plottable(i))) {
            add_points(*graph->data(), x, y, log_y);
        }
    }
    plot.xAxis->setRange(x.padded());
    plot.yAxis->setRange(log_y ? y.padded_log() : y.padded());
}

void update_legend(QCustomPlot& plot) {
    plot.legend->setVisible(plot.legend->itemCount() > 0);
}

void draw_curves(QCustomPlot& plot, const Curves& X, const Curves& Y, const QString& x_label,
                 const QString& y_label, const Labels& labels) {
    clear_axes(plot);
    for (std::size_t j = 0; j < X.size() && j < Y.size(); ++j) {
        add_curve(plot, j, X[j], Y[j], j < labels.size() ? labels[j] : std::string());
    }
    plot.xAxis->setLabel(x_label);
    plot.yAxis->setLabel(y_label);
    update_legend(plot);
    fit_axes(plot);
    plot.replot();
}

std::size_t count_not_finite(const std::vector<double>& x, const std::vector<double>& y) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
        n += std::isfinite(x[k]) && std::isfinite(y[k]) ? 0 : 1;
    }
    return n;
}

} // namespace plot
