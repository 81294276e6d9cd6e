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

bool is_break(const QPointF& p) {
    return !std::isfinite(p.x()) || !std::isfinite(p.y());
}

// Appends n points, point(k) giving the k-th, after those the curve has, in measured order; the
// points that cannot be drawn become breaks.
template <class Point> void append(QCPCurve& curve, std::size_t n, Point point) {
    const bool log_y = is_log(curve.valueAxis());
    QVector<QCPCurveData> data;
    data.reserve(static_cast<qsizetype>(n));
    double t = curve.dataCount() > 0 ? (curve.data()->constEnd() - 1)->t + 1 : 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto [x, y] = point(k);
        // A break rather than a jump: the line stops before the point and starts after it.
        const bool shown = drawable(x, y, log_y);
        data.append(QCPCurveData(t++, shown ? x : GAP, shown ? y : GAP));
    }
    // An empty container takes the vector over shared, without a copy.
    curve.data()->add(data, true);
}

// An axis' coordinate to pixels, without a call per point where the axis is linear.
class PixelMap {
public:
    explicit PixelMap(const QCPAxis& axis)
        : axis_(axis) {
        const QCPRange range = axis.range();
        if (axis.scaleType() == QCPAxis::stLinear) {
            const double lower = axis.coordToPixel(range.lower);
            scale_ = (axis.coordToPixel(range.upper) - lower) / range.size();
            offset_ = lower - scale_ * range.lower;
            linear_ = std::isfinite(scale_) && std::isfinite(offset_);
        }
    }
    double operator()(double coordinate) const {
        return linear_ ? offset_ + scale_ * coordinate : axis_.coordToPixel(coordinate);
    }

private:
    const QCPAxis& axis_;
    bool linear_ = false;
    double scale_ = 0;
    double offset_ = 0;
};

// Room for one curve's points on their way to the screen, kept from one curve to the next: a
// redraw of every curve would otherwise take and give back megabytes.
struct Scratch {
    QVector<QPointF> pixels;
    QVector<QPointF> clipped;
    QVector<QPointF> thinned;
    std::vector<qsizetype> kept;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Device pixels per pixel of the plot: the tolerance is in device pixels, so an image saved at a
// larger scale keeps its detail.
double device_scale(const QPainter& painter) {
    const QTransform& t = painter.transform();
    return std::max(std::hypot(t.m11(), t.m12()), 1e-9);
}

// Points per piece of a stroked line: short enough that a noisy curve puts few edges on a row of
// the piece, long enough that starting a path costs little (measured with the plot benchmark: 8
// and 128 points were both slower).
constexpr qsizetype PIECE_POINTS = 32;

} // namespace

bool draw_onto(QCPAbstractPlottable* plottable, QCPPainter* painter) {
    auto as_layer = [painter](auto* p) {
        painter->save();
        painter->setClipRect(p->clipRect().translated(0, -1));
        p->applyDefaultAntialiasingHint(painter);
        p->draw(painter);
        painter->restore();
    };
    if (auto* curve = dynamic_cast<DecimatedCurve*>(plottable)) {
        as_layer(curve);
    } else if (auto* graph = dynamic_cast<SampledGraph*>(plottable)) {
        as_layer(graph);
    } else {
        return false;
    }
    return true;
}

void DecimatedCurve::draw(QCPPainter* painter) {
    // What this plot draws: a line of one pen. Anything else, and vector output (PDF), which keeps
    // every point, is drawn as QCPCurve draws it.
    const bool line_only = lineStyle() == lsLine && scatterStyle().isNone() &&
                           brush().style() == Qt::NoBrush && selection().isEmpty() &&
                           !painter->modes().testFlag(QCPPainter::pmVectorized);
    if (!line_only) {
        QCPCurve::draw(painter);
        return;
    }
    if (data()->isEmpty() || pen().style() == Qt::NoPen || pen().color().alpha() == 0) {
        return;
    }
    const PixelMap key(*keyAxis());
    const PixelMap value(*valueAxis());
    const bool key_across = keyAxis()->orientation() == Qt::Horizontal;
    Scratch& s = scratch();
    s.pixels.resize(data()->size());
    QPointF* pixel = s.pixels.data();
    for (const QCPCurveData& d : *data()) {
        *pixel++ = key_across ? QPointF(key(d.key), value(d.value)) : QPointF(value(d.value), key(d.key));
    }
    // The view, grown by more than the pen reaches, so that no cut end shows.
    const double reach = 2 + pen().widthF();
    clip(s.pixels, QRectF(clipRect()).adjusted(-reach, -reach, reach, reach), s.clipped);
    thin(s.clipped, TOLERANCE_PX / device_scale(*painter), s.thinned);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    applyDefaultAntialiasingHint(painter);
    stroke_line(painter, s.thinned);
}

void DecimatedCurve::drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const {
    // Vector output (PDF) keeps every point: it is read at any zoom.
    if (painter->modes().testFlag(QCPPainter::pmVectorized)) {
        QCPCurve::drawCurveLine(painter, lines);
        return;
    }
    if (painter->pen().style() != Qt::NoPen && painter->pen().color().alpha() != 0) {
        applyDefaultAntialiasingHint(painter);
        Scratch& s = scratch();
        thin(lines, TOLERANCE_PX / device_scale(*painter), s.thinned);
        stroke_line(painter, s.thinned);
    }
}

void SampledGraph::draw(QCPPainter* painter) {
    // Vector output (PDF) keeps every point; images are thinned to their device pixels.
    all_points_ = painter->modes().testFlag(QCPPainter::pmVectorized);
    tolerance_ = TOLERANCE_PX / device_scale(*painter);
    QCPGraph::draw(painter);
}

void SampledGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                        const QCPGraphDataContainer::const_iterator& begin,
                                        const QCPGraphDataContainer::const_iterator& end) const {
    if (all_points_ || !adaptiveSampling() || lineStyle() != lsLine) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    // In pixels, with the key along x whatever the axis' direction: only the choice of points is
    // made here, the drawing maps the points kept.
    const PixelMap key(*keyAxis());
    const PixelMap value(*valueAxis());
    Scratch& s = scratch();
    s.pixels.resize(end - begin);
    QPointF* pixel = s.pixels.data();
    for (auto it = begin; it != end; ++it) {
        *pixel++ = QPointF(key(it->key), value(it->value));
    }
    thin(s.pixels, tolerance_, s.kept);
    lineData->clear();
    lineData->reserve(static_cast<qsizetype>(s.kept.size()));
    for (qsizetype p : s.kept) {
        lineData->append(*(begin + p));
    }
}

void SampledGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    if (painter->pen().style() != Qt::NoPen && painter->pen().color().alpha() != 0) {
        applyDefaultAntialiasingHint(painter);
        stroke_line(painter, lines);
    }
}

void stroke_line(QCPPainter* painter, const QVector<QPointF>& line) {
    const qsizetype piece = painter->modes().testFlag(QCPPainter::pmVectorized) ? line.size() : PIECE_POINTS;
    qsizetype start = 0;
    auto stroke = [&](qsizetype end) {
        if (end - start <= piece + 1) {
            painter->drawPolyline(line.constData() + start, static_cast<int>(end - start));
            return;
        }
        for (qsizetype k = start; k + 1 < end; k += piece) {
            painter->drawPolyline(line.constData() + k, static_cast<int>(std::min(piece + 1, end - k)));
        }
    };
    for (qsizetype k = 0; k < line.size(); ++k) {
        if (is_break(line[k])) {
            stroke(k);
            start = k + 1;
        }
    }
    stroke(line.size());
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
        auto* graph = new SampledGraph(plot.xAxis, plot.yAxis);
        graph->setAdaptiveSampling(true);
        // Built in place and handed over shared: the points are copied once, not three times.
        QVector<QCPGraphData> data;
        data.reserve(static_cast<qsizetype>(n));
        for (std::size_t k = 0; k < n; ++k) {
            data.append(QCPGraphData(x[k], y[k]));
        }
        graph->data()->set(data, true);
        made = graph;
    } else {
        auto* curve = new DecimatedCurve(plot.xAxis, plot.yAxis);
        append(*curve, n, [&](std::size_t k) { return std::pair{x[k], y[k]}; });
        made = curve;
    }
    if (layer != nullptr) {
        made->setLayer(layer);
    }
    return made;
}

void append_points(QCPCurve& curve, const std::vector<std::pair<double, double>>& points) {
    append(curve, points.size(), [&](std::size_t k) { return points[k]; });
}

} // namespace plot
