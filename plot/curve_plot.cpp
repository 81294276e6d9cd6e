#include "plot/curve_plot.h"

#include "plot/decimated_curve.h"

#include <QBuffer>
#include <QPdfWriter>

#include <cmath>
#include <limits>

namespace plot {
namespace {

QCPLayer* buffered_layer(QCustomPlot& plot, const QString& name, QCPLayer* below, bool buffered) {
    plot.addLayer(name, below, QCustomPlot::limAbove);
    QCPLayer* layer = plot.layer(name);
    layer->setMode(buffered ? QCPLayer::lmBuffered : QCPLayer::lmLogical);
    return layer;
}

} // namespace

CurvePlot::CurvePlot(QWidget* parent)
    : QCustomPlot(parent)
    // References change only with a full redraw, so they share the grid's buffer; the stored
    // curves and the live one each have their own, so a live tick repaints one layer.
    , references_layer_(buffered_layer(*this, "references", layer("main"), false))
    , stored_layer_(buffered_layer(*this, "stored", references_layer_, true))
    , live_layer_(buffered_layer(*this, "live", stored_layer_, true)) {
    clear_axes(*this);
    tick_.setSingleShot(true);
    tick_.setInterval(33); // about 30 repaints a second, whatever the board's pace
    connect(&tick_, &QTimer::timeout, this, &CurvePlot::refresh_live);
}

void CurvePlot::show_curves(const Curves& X, const Curves& Y, const Labels& labels, const QString& x_label,
                            const QString& y_label) {
    if (stored_live_curve(X, Y, labels, x_label, y_label)) {
        return;
    }
    end_live(); // the finished curve arrives with the store
    X_ = X;
    Y_ = Y;
    labels_ = labels;
    xAxis->setLabel(x_label);
    yAxis->setLabel(y_label);
    rebuild();
    if (!view_held_) {
        fit_axes(*this);
    }
    replot();
}

// A finished run hands over the curves it was drawn beside and its own. When that is all that
// changed and the axes stay, its curve is drawn onto the stored curves' pixels as they are: drawing
// every curve anew would hold up the window for as long as a full redraw takes.
bool CurvePlot::stored_live_curve(const Curves& X, const Curves& Y, const Labels& labels,
                                  const QString& x_label, const QString& y_label) {
    const std::size_t n = X_.size();
    auto label = [](const Labels& all, std::size_t j) { return j < all.size() ? all[j] : std::string(); };
    bool same = live_ != nullptr && live_index_ == n && Y_.size() == n && X.size() == n + 1 &&
                Y.size() == n + 1 && label(labels, n).empty() && xAxis->label() == x_label &&
                yAxis->label() == y_label && !hasInvalidatedPaintBuffers() &&
                paint_buffer(stored_layer_) != nullptr;
    for (std::size_t j = 0; same && j < n; ++j) {
        same = label(labels, j) == label(labels_, j) && X[j] == X_[j] && Y[j] == Y_[j];
    }
    if (!same) {
        return false;
    }
    const QCPRange x_range = xAxis->range();
    const QCPRange y_range = yAxis->range();
    end_live();
    X_ = X;
    Y_ = Y;
    labels_ = labels;
    QCPAbstractPlottable* curve = add_curve(*this, n, X_[n], Y_[n], {}, stored_layer_);
    if (!view_held_) {
        fit_axes(*this);
    }
    if (xAxis->range() != x_range || yAxis->range() != y_range) {
        replot();
        return true;
    }
    // Adding and removing marked the buffers out of date; the stored one gets the new curve on
    // top, as a full drawing would put it, and the live one is drawn empty.
    for (const auto& buffer : mPaintBuffers) {
        buffer->setInvalidated(false);
    }
    QCPAbstractPaintBuffer* stored = paint_buffer(stored_layer_);
    if (QCPPainter* painter = stored->startPainting()) {
        const bool drawn = painter->isActive() && draw_onto(curve, painter);
        delete painter;
        stored->donePainting();
        if (!drawn) {
            replot();
            return true;
        }
    }
    live_layer_->replot();
    return true;
}

// The buffer a buffered layer draws into: every buffered layer has its own, and the logical
// layers share one between them.
QCPAbstractPaintBuffer* CurvePlot::paint_buffer(const QCPLayer* layer) const {
    int index = 0;
    for (int i = 0; i < layerCount(); ++i) {
        const QCPLayer* l = this->layer(i);
        if (l->mode() == QCPLayer::lmBuffered) {
            ++index;
            if (l == layer) {
                return index < mPaintBuffers.size() ? mPaintBuffers[index].data() : nullptr;
            }
            if (i + 1 < layerCount() && this->layer(i + 1)->mode() == QCPLayer::lmLogical) {
                ++index;
            }
        }
    }
    return nullptr;
}

void CurvePlot::clear() {
    X_.clear();
    Y_.clear();
    labels_.clear();
    end_live();
    view_held_ = false;
    rebuild();
    xAxis->setLabel({});
    yAxis->setLabel({});
    replot();
}

void CurvePlot::rebuild() {
    const bool live = live_ != nullptr;
    clearPlottables();
    live_ = nullptr;
    for (std::size_t j = 0; j < X_.size() && j < Y_.size(); ++j) {
        add_curve(*this, j, X_[j], Y_[j], j < labels_.size() ? labels_[j] : std::string(), stored_layer_);
    }
    for (std::size_t k = 0; k < references_.size(); ++k) {
        add_reference_curve(*this, k, references_[k].x, references_[k].y, references_[k].label,
                            references_layer_);
    }
    if (live) {
        make_live();
        append_points(*live_, live_points_);
    }
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);
    update_legend(*this);
}

void CurvePlot::start_live(std::size_t index) {
    drop_live();
    view_held_ = false; // a new run fits the axes again
    live_index_ = index;
    make_live();
}

void CurvePlot::make_live() {
    const bool buffers_current = !hasInvalidatedPaintBuffers();
    live_ = new DecimatedCurve(xAxis, yAxis);
    live_->setPen(QPen(curve_colour(live_index_), 1.5));
    live_->removeFromLegend();
    live_->setLayer(live_layer_);
    // Adding a curve marks the buffers of the layers it passed through as out of date, and then
    // the next tick would draw every layer again (the stored curves too). An empty curve changes
    // no pixel: buffers that were current still are.
    if (buffers_current) {
        for (const auto& buffer : mPaintBuffers) {
            buffer->setInvalidated(false);
        }
    }
}

void CurvePlot::end_live() {
    tick_.stop();
    live_points_.clear();
    live_pending_.clear();
    if (live_ != nullptr) {
        removePlottable(live_);
        live_ = nullptr;
    }
}

void CurvePlot::add_live_points(const Points& points) {
    if (live_ == nullptr) {
        return;
    }
    append_points(*live_, points);
    live_points_.insert(live_points_.end(), points.begin(), points.end());
    live_pending_.insert(live_pending_.end(), points.begin(), points.end());
    if (!tick_.isActive()) {
        tick_.start();
    }
}

void CurvePlot::refresh_live() {
    tick_.stop(); // called early, it serves for the tick that was due
    const bool refit = !view_held_ && outside_view(live_pending_);
    live_pending_.clear();
    if (refit) {
        fit_axes(*this);
        replot(); // the axes moved: every layer is drawn at the new range
    } else {
        live_layer_->replot();
    }
}

bool CurvePlot::outside_view(const Points& points) const {
    const QCPRange x = xAxis->range();
    const QCPRange y = yAxis->range();
    for (const auto& [px, py] : points) {
        const bool drawable = std::isfinite(px) && std::isfinite(py) && (!log_y_ || py > 0);
        if (drawable && (!x.contains(px) || !y.contains(py))) {
            return true;
        }
    }
    return false;
}

void CurvePlot::drop_live() {
    if (live_ != nullptr) {
        end_live();
        if (!view_held_) {
            fit_axes(*this);
        }
        replot();
    }
}

void CurvePlot::add_reference(const QString& label, const std::vector<double>& x,
                              const std::vector<double>& y) {
    references_.push_back({label, x, y});
    rebuild();
    if (!view_held_) {
        fit_axes(*this);
    }
    replot();
}

void CurvePlot::clear_references() {
    references_.clear();
    rebuild();
    if (!view_held_) {
        fit_axes(*this);
    }
    replot();
}

void CurvePlot::set_log_y(bool on) {
    if (on == log_y_) {
        return;
    }
    log_y_ = on;
    yAxis->setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    yAxis->setTicker(on ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                        : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    rebuild();
    fit();
}

void CurvePlot::fit() {
    view_held_ = false;
    fit_axes(*this);
    replot();
}

std::optional<NearestPoint> CurvePlot::nearest_point(QPointF position) const {
    double best = std::numeric_limits<double>::infinity();
    std::optional<NearestPoint> nearest;
    auto consider = [&](const QCPAbstractPlottable* p, double key, double value) {
        if (!std::isfinite(key) || !std::isfinite(value) || (log_y_ && value <= 0)) {
            return;
        }
        const double dx = xAxis->coordToPixel(key) - position.x();
        const double dy = yAxis->coordToPixel(value) - position.y();
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            nearest = NearestPoint{p->name(), key, value, p->pen().color()};
        }
    };
    for (int i = 0; i < plottableCount(); ++i) {
        const QCPAbstractPlottable* p = const_cast<CurvePlot*>(this)->plottable(i);
        if (const auto* curve = qobject_cast<const QCPCurve*>(p)) {
            for (const QCPCurveData& d : *curve->data()) {
                consider(p, d.key, d.value);
            }
        } else if (const auto* graph = qobject_cast<const QCPGraph*>(p)) {
            for (const QCPGraphData& d : *graph->data()) {
                consider(p, d.key, d.value);
            }
        }
    }
    return nearest;
}

std::optional<QByteArray> CurvePlot::render(const QString& format, QSize size) {
    if (!size.isValid() || size.isEmpty()) {
        size = this->size();
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    if (format == "pdf") {
        QPdfWriter writer(&buffer);
        writer.setCreator("Vantrel");
        writer.setResolution(96);
        writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point, {}, QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        const QRect old = viewport();
        setViewport(QRect(QPoint(0, 0), size));
        QCPPainter painter;
        if (painter.begin(&writer)) {
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.setWindow(viewport());
            painter.fillRect(viewport(), Qt::white);
            // Vector output keeps every point, so the graphs must not sample either.
            for (int i = 0; i < graphCount(); ++i) {
                graph(i)->setAdaptiveSampling(false);
            }
            draw(&painter);
            for (int i = 0; i < graphCount(); ++i) {
                graph(i)->setAdaptiveSampling(true);
            }
            ok = painter.end();
        }
        setViewport(old);
    } else {
        const QPixmap pixmap = toPixmap(size.width(), size.height());
        ok = !pixmap.isNull() && pixmap.save(&buffer, format == "jpg" ? "JPG" : "PNG");
    }
    replot(); // the layout was computed for the file's size
    if (!ok) {
        return std::nullopt;
    }
    return buffer.data();
}

} // namespace plot
