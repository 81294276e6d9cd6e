#include "plot/stored_layer.h"

#include "plot/decimated_curve.h"
#include "plot/simplify.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace plot {
namespace {

// A quarter of a pixel moves no pixel's ink by more than antialiasing already does.
constexpr double TOLERANCE_PX = 0.25;

using Curve = StoredLayer::Curve;

std::vector<Curve> shown_of(const std::vector<Curve>& curves) {
    std::vector<Curve> shown;
    std::copy_if(curves.begin(), curves.end(), std::back_inserter(shown),
                 [](const Curve& c) { return c.shown; });
    return shown;
}

// How far past the axis rectangle a line is kept, so that no cut end shows.
double reach(const QPen& pen) {
    return 2 + pen.widthF();
}

// The curve's points as pixels, cut to `area`; every point when `thinned` is false (vectors),
// else what thin() keeps of them for `tolerance` pixels.
QVector<QPointF> thinned_line(const CurveData& curve, const AxisMap& x, const AxisMap& y, const QRectF& area,
                              bool thinned, double tolerance) {
    thread_local QVector<QPointF> pixels;
    thread_local QVector<QPointF> clipped;
    const std::size_t n = curve.size();
    pixels.resize(static_cast<qsizetype>(n));
    QPointF* pixel = pixels.data();
    for (std::size_t k = 0; k < n; ++k) {
        *pixel++ = QPointF(x(curve.x[k]), y(curve.y[k])); // a point with no place is a break
    }
    QVector<QPointF> out;
    if (thinned) {
        clip(pixels, area, clipped);
        thin(clipped, tolerance, out);
    } else {
        clip(pixels, area, out);
    }
    return out;
}

// Device pixels per pixel of the plot: an image saved at a larger scale keeps its detail.
double device_scale(const QPainter& painter) {
    const QTransform& t = painter.transform();
    return std::max(std::hypot(t.m11(), t.m12()), 1e-9);
}

} // namespace

// The one thing on the stored curves' layer: it hands the drawing to its StoredLayer.
class StoredLayer::Layerable : public QCPLayerable {
public:
    Layerable(QCustomPlot* plot, QCPLayer* layer, StoredLayer& owner)
        : QCPLayerable(plot, layer->name())
        , owner_(owner) {}

protected:
    // The picture is copied pixel for pixel; the lines set their own antialiasing.
    void applyDefaultAntialiasingHint(QCPPainter*) const override {}
    // Where QCustomPlot clips its plottables.
    QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
    void draw(QCPPainter* painter) override { owner_.draw(painter); }

private:
    StoredLayer& owner_;
};

namespace {

// Where QCustomPlot lets a plottable draw: the axis rectangle, a pixel higher.
QRect area_of(const QRect& axis_rect) {
    return axis_rect.translated(0, -1);
}

QImage blank(const QRect& area, double pixel_ratio) {
    QImage image((QSizeF(area.size()) * pixel_ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixel_ratio);
    image.fill(Qt::transparent);
    return image;
}

// Strokes lines[k] with curves[from + k]'s pen onto the picture of `area`.
void stroke(QImage& image, const QRect& area, const std::vector<Curve>& curves, std::size_t from,
            const std::vector<const QVector<QPointF>*>& lines) {
    if (image.isNull()) {
        return; // a plot not laid out yet, or with no room for its axes
    }
    QCPPainter painter(&image);
    painter.translate(-QPointF(area.topLeft()));
    painter.setAntialiasing(true); // and half a pixel in, as QCustomPlot strokes its lines
    painter.setBrush(Qt::NoBrush);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const QPen& pen = curves[from + k].pen;
        if (pen.style() != Qt::NoPen && pen.color().alpha() != 0) {
            painter.setPen(pen);
            stroke_line(&painter, *lines[k]);
        }
    }
}

} // namespace

StoredLayer::StoredLayer(QCustomPlot& plot, QCPLayer* layer)
    : plot_(plot)
    , layer_(layer)
    , layerable_(new Layerable(&plot, layer, *this)) {
    pool_.setMaxThreadCount(1);
}

StoredLayer::~StoredLayer() {
    pool_.waitForDone(); // its result, posted to this object, goes with it
    delete layerable_;
}

void StoredLayer::set_curves(std::vector<Curve> curves) {
    curves_ = std::move(curves);
    // Lines are kept for stored curves only, hidden ones included.
    if (lines_.empty()) {
        return;
    }
    std::unordered_set<const CurveData*> stored;
    for (const Curve& curve : curves_) {
        stored.insert(curve.data.get());
    }
    std::erase_if(lines_, [&stored](const auto& line) { return !stored.contains(line.first); });
}

StoredLayer::View StoredLayer::view_of(const QCPPainter* painter) const {
    return {AxisMap(*plot_.xAxis), AxisMap(*plot_.yAxis), plot_.axisRect()->rect(),
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0};
}

void StoredLayer::draw(QCPPainter* painter) {
    const View view = view_of(painter);
    const QCPPainter::PainterModes file_modes = QCPPainter::pmNoCaching | QCPPainter::pmVectorized;
    if (exporting_ || (painter->modes() & file_modes) != 0) {
        draw_straight(painter, view);
        return;
    }
    const std::vector<Curve> wanted = shown_of(curves_);
    if (draw_now(view, wanted)) {
        painter->drawImage(area_of(view.rect).topLeft(), picture_->image);
    } else {
        draw_later(view, wanted);
        stand_in(painter, view);
    }
}

// Brings the picture up to date when that is quick: nothing to do, curves added on top of it, or
// little to draw. False, and nothing changed, when it would take longer.
bool StoredLayer::draw_now(const View& view, const std::vector<Curve>& wanted) {
    std::size_t from = 0;
    if (picture_ && picture_->view == view && picture_->curves.size() <= wanted.size() &&
        std::equal(picture_->curves.begin(), picture_->curves.end(), wanted.begin())) {
        from = picture_->curves.size();
        if (from == wanted.size()) {
            return true;
        }
    }
    const bool lines_current = lines_view_ == view;
    double cost = 0;
    for (std::size_t k = from; k < wanted.size(); ++k) {
        const auto line = lines_current ? lines_.find(wanted[k].data.get()) : lines_.end();
        cost += line != lines_.end() ? cost_of(line->second) : cost_of(*wanted[k].data, view.rect);
    }
    if (cost > MICROSECONDS_AT_ONCE) {
        return false;
    }
    if (!lines_current) {
        lines_.clear();
        lines_view_ = view;
    }
    std::vector<const QVector<QPointF>*> lines;
    for (std::size_t k = from; k < wanted.size(); ++k) {
        auto line = lines_.find(wanted[k].data.get());
        if (line == lines_.end()) {
            line = lines_.emplace(wanted[k].data.get(), line_of(wanted[k], view)).first;
        }
        lines.push_back(&line->second.points);
    }
    const QRect area = area_of(view.rect);
    if (from == 0) {
        picture_ = Picture{view, {}, blank(area, view.pixel_ratio)};
    }
    stroke(picture_->image, area, wanted, from, lines);
    picture_->curves = wanted;
    return true;
}

// Draws the picture on the other thread, one at a time: a view asked for meanwhile is drawn
// after it, when the picture it made is put in place and drawn.
void StoredLayer::draw_later(const View& view, const std::vector<Curve>& wanted) {
    if (busy_) {
        return;
    }
    busy_ = true;
    Lines known;
    if (lines_view_ == view) {
        known = lines_;
    }
    pool_.start([this, view, wanted, lines = std::move(known)]() mutable {
        std::vector<const QVector<QPointF>*> strokes;
        for (const Curve& curve : wanted) {
            auto line = lines.find(curve.data.get());
            if (line == lines.end()) {
                line = lines.emplace(curve.data.get(), line_of(curve, view)).first;
            }
            strokes.push_back(&line->second.points);
        }
        const QRect area = area_of(view.rect);
        Picture picture{view, wanted, blank(area, view.pixel_ratio)};
        stroke(picture.image, area, wanted, 0, strokes);
        QMetaObject::invokeMethod(
            this,
            [this, picture = std::move(picture), lines = std::move(lines)]() mutable {
                take(std::move(picture), std::move(lines));
            },
            Qt::QueuedConnection);
    });
}

StoredLayer::Line StoredLayer::line_of(const Curve& curve, const View& view) {
    const double r = reach(curve.pen);
    Line line{curve.data,
              thinned_line(*curve.data, view.x, view.y, QRectF(view.rect).adjusted(-r, -r, r, r), true,
                           TOLERANCE_PX / view.pixel_ratio),
              0};
    for (qsizetype k = 1; k < line.points.size(); ++k) {
        const QPointF d = line.points[k] - line.points[k - 1];
        if (std::isfinite(d.x()) && std::isfinite(d.y())) {
            line.length += std::sqrt(d.x() * d.x() + d.y() * d.y());
        }
    }
    return line;
}

// What drawing takes, in microseconds, as the plot benchmark measured it on a 2-core 2.1 GHz
// machine: thinning about 0.03 µs a point, stroking about 0.3 µs a pixel of line. A curve not
// thinned yet is taken to cross the view once.
double StoredLayer::cost_of(const Line& line) {
    return 0.3 * line.length;
}

double StoredLayer::cost_of(const CurveData& curve, const QRect& view) {
    return 0.03 * static_cast<double>(curve.size()) + 0.3 * (view.width() + view.height());
}

void StoredLayer::take(Picture picture, Lines lines) {
    busy_ = false;
    lines_view_ = picture.view;
    lines_ = std::move(lines);
    picture_ = std::move(picture);
    set_curves(std::move(curves_)); // drops the lines of curves no longer stored
    layer_->replot();               // the picture, or the next one if the view or the curves moved on
}

void StoredLayer::finish() {
    while (busy_) {
        pool_.waitForDone();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

// While the picture is drawn, the last one stands in, stretched to the new axes: on an axis
// of the same kind of scale the pixels of one view are the pixels of another moved and scaled.
void StoredLayer::stand_in(QCPPainter* painter, const View& view) const {
    if (!picture_ || picture_->view.x.log() != view.x.log() || picture_->view.y.log() != view.y.log()) {
        return;
    }
    const AxisMap::Affine x = picture_->view.x.to(view.x);
    const AxisMap::Affine y = picture_->view.y.to(view.y);
    painter->save();
    painter->setClipRect(area_of(view.rect));
    painter->setTransform(QTransform(x.scale, 0, 0, y.scale, x.offset, y.offset), true);
    painter->drawImage(area_of(picture_->view.rect).topLeft(), picture_->image);
    painter->restore();
}

// For a file: PDF keeps every point as vectors, an image gets lines thinned for its own pixels.
void StoredLayer::draw_straight(QCPPainter* painter, const View& view) const {
    const bool vectors = painter->modes().testFlag(QCPPainter::pmVectorized);
    const double tolerance = TOLERANCE_PX / device_scale(*painter);
    painter->save();
    painter->setAntialiasing(true);
    painter->setBrush(Qt::NoBrush);
    for (const Curve& curve : curves_) {
        if (!curve.shown || curve.pen.style() == Qt::NoPen) {
            continue;
        }
        const double r = reach(curve.pen);
        painter->setPen(curve.pen);
        stroke_line(painter, thinned_line(*curve.data, view.x, view.y,
                                          QRectF(view.rect).adjusted(-r, -r, r, r), !vectors, tolerance));
    }
    painter->restore();
}

} // namespace plot
