#include "plot/decimated_curve.h"

#include "plot/simplify.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plot {
namespace {

constexpr double GAP = std::numeric_limits<double>::quiet_NaN();

// A quarter of a pixel moves no pixel's ink by more than antialiasing already does.
constexpr double TOLERANCE_PX = 0.25;

bool drawable(double x, double y, bool log_y) {
    return std::isfinite(x) && std::isfinite(y) && (!log_y || y > 0);
}

bool is_log(const QCPAxis* axis) {
    return axis->scaleType() == QCPAxis::stLogarithmic;
}

} // namespace

void DecimatedCurve::drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const {
    // Vector output (PDF) keeps every point: it is read at any zoom.
    if (painter->modes().testFlag(QCPPainter::pmVectorized)) {
        QCPCurve::drawCurveLine(painter, lines);
        return;
    }
    // The tolerance is in device pixels: an image saved at a larger scale keeps its detail.
    const QTransform& t = painter->transform();
    const double scale = std::max(std::hypot(t.m11(), t.m12()), 1e-9);
    QCPCurve::drawCurveLine(painter, simplify(lines, TOLERANCE_PX / scale));
}

QCPAbstractPlottable* add_plottable(QCustomPlot& plot, const std::vector<double>& x,
                                    const std::vector<double>& y, QCPLayer* layer) {
    const bool log_y = is_log(plot.yAxis);
    const std::size_t n = std::min(x.size(), y.size());
    bool sorted = true;
    for (std::size_t k = 0; k < n && sorted; ++k) {
        sorted = drawable(x[k], y[k], log_y) && (k == 0 || x[k] >= x[k - 1]);
    }
    QCPAbstractPlottable* made = nullptr;
    if (sorted && n > 1) {
        // x only grows: the graph keeps the measured order and samples per pixel column.
        auto* graph = new QCPGraph(plot.xAxis, plot.yAxis);
        graph->setAdaptiveSampling(true);
        graph->setData(QVector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n)),
                       QVector<double>(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n)), true);
        made = graph;
    } else {
        auto* curve = new DecimatedCurve(plot.xAxis, plot.yAxis);
        std::vector<std::pair<double, double>> points;
        points.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            points.emplace_back(x[k], y[k]);
        }
        append_points(*curve, points);
        made = curve;
    }
    if (layer != nullptr) {
        made->setLayer(layer);
    }
    return made;
}

void append_points(QCPCurve& curve, const std::vector<std::pair<double, double>>& points) {
    const bool log_y = is_log(curve.valueAxis());
    QVector<double> t;
    QVector<double> keys;
    QVector<double> values;
    t.reserve(static_cast<qsizetype>(points.size()));
    keys.reserve(t.capacity());
    values.reserve(t.capacity());
    double next = curve.dataCount() > 0 ? (curve.data()->constEnd() - 1)->t + 1 : 0;
    for (const auto& [x, y] : points) {
        t.append(next++);
        // A break rather than a jump: the line stops before the point and starts after it.
        keys.append(drawable(x, y, log_y) ? x : GAP);
        values.append(drawable(x, y, log_y) ? y : GAP);
    }
    if (curve.dataCount() == 0) {
        curve.setData(t, keys, values, true);
    } else {
        curve.addData(t, keys, values, true);
    }
}

} // namespace plot
