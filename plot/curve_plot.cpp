/*
 * Holds the stored and reference curves and the set of hidden ids, and keeps the drawing parts in
 * step with them. A method that alters the curves or which of them are shown first updates that
 * state, then calls curves_changed() to hand it to the parts, refits the axes where the view may
 * move, and replots last. The log flags decide through drawable() which points count in fitting
 * and in picking. Mouse, key and wheel events go to the cursors or the legend, and otherwise to
 * QCustomPlot. Export borrows the widget's own layout and restores it afterwards.
 */
#include "plot/curve_plot.h"

#include "plot/axis_map.h"
#include "plot/log_ticker.h"
#include "plot/stored_layer.h"

#include <QApplication>
#include <QBuffer>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plot {
namespace {

// A buffered layer has a paint buffer of its own and can be repainted alone; a logical one shares
// its buffer with neighbouring layers. The new layer goes directly above `below`, which must
// already exist.
QCPLayer* add_layer(QCustomPlot& plot, const QString& name, QCPLayer* below, bool buffered) {
    plot.addLayer(name, below, QCustomPlot::limAbove);
    QCPLayer* layer = plot.layer(name);
    layer->setMode(buffered ? QCPLayer::lmBuffered : QCPLayer::lmLogical);
    return layer;
}

template <class T> T at_or(const std::vector<T>& all, std::size_t j, T otherwise) {
    return j < all.size() ? all[j] : otherwise;
}

} // namespace

CurvePlot::CurvePlot(QWidget* parent)
    : QCustomPlot(parent)
    // The references and the stored curves are each one picture on a layer of its own, however
    // many curves they hold (a plot object per curve costs the plotting library a search of all
    // of them for each one added or removed); the live curve has its own layer too, so a live tick
    // repaints one layer and the pictures are copied, not drawn, whenever anything else changes.
    , band_layer_(add_layer(*this, "band", layer("main"), false))
    , references_layer_(add_layer(*this, "references", band_layer_, true))
    , stored_layer_(add_layer(*this, "stored", references_layer_, true))
    , live_layer_(add_layer(*this, "live", stored_layer_, true))
    , references_picture_(std::make_unique<StoredLayer>(*this, references_layer_))
    , stored_picture_(std::make_unique<StoredLayer>(*this, stored_layer_))
    , band_(*this, band_layer_)
    , live_(new LiveCurve(*this, live_layer_))
    , cursors_(new Cursors(*this))
    , legend_(new Legend(*this))
    , readout_(*this) {
    setAutoAddPlottableToLegend(false); // the legend makes its own entries
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);
    setFocusPolicy(Qt::StrongFocus); // the arrow keys move a cursor
    connect(legend_, &Legend::clicked, this,
            [this](CurveId curve) { set_curve_shown(curve, !curve_shown(curve)); });
}

// Defined here, where StoredLayer is a complete type, because the unique_ptr members must be able
// to delete it.
CurvePlot::~CurvePlot() = default;

void CurvePlot::show_curves(const Curves& X, const Curves& Y, const Labels& labels, const QString& x_label,
                            const QString& y_label, const Scales& scales) {
    live_->end(); // the finished curve arrives with the store
    // A curve needs both columns, so surplus entries in the longer of X and Y are ignored.
    const std::size_t n = std::min(X.size(), Y.size());
    std::size_t same = 0;
    // Counts the leading curves whose points are unchanged; they keep their shared data object.
    // With five curves stored and six passed, the first five equal, only the sixth is made. If
    // curve 2 differs, it and all after it are made anew. A NaN never equals itself, so a curve
    // holding one counts as changed.
    while (same < n && same < stored_.size() && stored_[same].data->x == X[same] &&
           stored_[same].data->y == Y[same]) {
        ++same;
    }
    remove_stored_from(same);
    for (std::size_t j = same; j < n; ++j) {
        stored_.push_back({std::make_shared<const CurveData>(CurveData{X[j], Y[j]}), {}, {}});
    }
    // Labels and multipliers are refreshed for the kept curves too, since they can change while
    // the points do not. The multipliers are only recorded for scale_of(), not applied to the
    // points again.
    for (std::size_t j = 0; j < n; ++j) {
        stored_[j].label = at_or(labels, j, std::string());
        stored_[j].scale = at_or(scales, j, Scale{});
    }
    // Forgets the hidden state of indices that no longer exist, so a later curve at such an index
    // starts out shown. This relies on CurveId sorting stored ids by index and before the
    // references.
    hidden_.erase(hidden_.lower_bound(CurveId::stored(n)), hidden_.lower_bound(CurveId::reference(0)));
    xAxis->setLabel(x_label);
    yAxis->setLabel(y_label);
    curves_changed();
    if (!view_held_) {
        fit_axes();
    }
    replot();
}

void CurvePlot::remove_stored_from(std::size_t first) {
    // The minimum keeps resize() from growing the list, which would add entries with null data
    // that other methods dereference.
    stored_.resize(std::min(first, stored_.size()));
}

void CurvePlot::clear() {
    remove_stored_from(0);
    hidden_.erase(hidden_.begin(), hidden_.lower_bound(CurveId::reference(0))); // the references' stay
    live_->end();
    // Releases the view for the next curves, but the axis ranges themselves are left as they are.
    view_held_ = false;
    cursors_->clear();
    xAxis->setLabel({});
    yAxis->setLabel({});
    curves_changed();
    replot();
}

// Every part follows the curves: the pictures of the stored curves and of the references, the
// band, the legend and the cursors.
void CurvePlot::curves_changed() {
    std::vector<StoredLayer::Curve> picture;
    std::vector<StoredLayer::Curve> references;
    std::vector<LegendEntry> entries;
    for (std::size_t j = 0; j < stored_.size(); ++j) {
        const CurveId id = CurveId::stored(j);
        picture.push_back({stored_[j].data, curve_pen(j), curve_shown(id)});
        // The name is empty only while nothing in the plot is named; then the stored curves get no
        // legend entries at all.
        if (QString name = curve_name(id); !name.isEmpty()) {
            entries.push_back({id, std::move(name), curve_pen(j), curve_shown(id)});
        }
    }
    for (std::size_t k = 0; k < references_.size(); ++k) {
        const CurveId id = CurveId::reference(k);
        references.push_back({references_[k].data, reference_pen(k), curve_shown(id)});
        entries.push_back({id, curve_name(id), reference_pen(k), curve_shown(id)});
    }
    references_picture_->set_curves(std::move(references));
    stored_picture_->set_curves(std::move(picture));
    // The band gets a null curve when there are no references, and is told separately whether the
    // first one is shown.
    band_.around(references_.empty() ? nullptr : references_.front().data.get(), log_x_,
                 curve_shown(CurveId::reference(0)));
    legend_->set_entries(std::move(entries));
    // Nothing here replots the whole plot; the callers do that once, after any change of the axes.
    cursors_->follow();
}

void CurvePlot::start_live(std::size_t index) {
    // The old run is dropped before the hold is released, so ending it does not refit a view the
    // user had chosen.
    drop_live();
    view_held_ = false; // a new run fits the axes again
    live_->start(index);
}

void CurvePlot::add_live_points(const Points& points) {
    live_->add(points);
}

void CurvePlot::drop_live() {
    if (live_->active()) {
        live_->end();
        if (!view_held_) {
            fit_axes();
        }
        replot();
    }
}

void CurvePlot::add_reference(const QString& label, const std::vector<double>& x,
                              const std::vector<double>& y) {
    // Goes through the list version, so a single reference follows the same path; the vectors are
    // copied here.
    add_references({{label, x, y}});
}

void CurvePlot::add_references(std::vector<ReferenceCurve> curves) {
    for (ReferenceCurve& curve : curves) {
        references_.push_back({std::move(curve.label), std::make_shared<const CurveData>(CurveData{
                                                           std::move(curve.x), std::move(curve.y)})});
    }
    curves_changed();
    if (!view_held_) {
        fit_axes();
    }
    replot();
}

void CurvePlot::clear_references() {
    references_.clear();
    // The band's width goes with the references, so one added later has no band until
    // set_tolerance_band() is called again.
    band_.set_half_width(std::nullopt);
    hidden_.erase(hidden_.lower_bound(CurveId::reference(0)), hidden_.end());
    curves_changed();
    if (!view_held_) {
        fit_axes();
    }
    replot();
}

void CurvePlot::set_tolerance_band(std::optional<double> half_width) {
    band_.set_half_width(half_width);
    // No curve changed, so only the band is rebuilt, not the pictures, the legend or the cursors.
    band_.around(references_.empty() ? nullptr : references_.front().data.get(), log_x_,
                 curve_shown(CurveId::reference(0)));
    replot();
}

void CurvePlot::set_curve_shown(CurveId curve, bool shown) {
    // Refusing the live curve and unknown ids keeps hidden_ to curves that exist; otherwise a
    // stale entry would hide a later curve that takes the same index.
    if (curve.kind == CurveId::Kind::live || curve_data(curve) == nullptr) {
        return;
    }
    if (shown) {
        hidden_.erase(curve);
    } else {
        hidden_.insert(curve);
    }
    // The axes are not refitted, so hiding or showing a curve leaves the view in place.
    curves_changed();
    replot();
}

bool CurvePlot::any_named() const {
    // One reference is enough, because curve_name() gives even an unlabelled reference a name.
    return !references_.empty() ||
           std::any_of(stored_.begin(), stored_.end(), [](const Stored& s) { return !s.label.empty(); });
}

// A curve without a label is named as the results list names it, once the legend is shown: a
// curve drawn beside named ones must not go without a name.
QString CurvePlot::curve_name(CurveId curve) const {
    switch (curve.kind) {
    case CurveId::Kind::reference:
        if (curve.index < references_.size()) {
            const QString& label = references_[curve.index].label;
            return label.isEmpty() ? QString("Reference %1").arg(curve.index + 1) : label;
        }
        return {};
    case CurveId::Kind::stored:
        if (curve.index < stored_.size() && !stored_[curve.index].label.empty()) {
            return QString::fromStdString(stored_[curve.index].label);
        }
        break;
    case CurveId::Kind::live:
        break;
    }
    // Reached by unlabelled stored curves and by the live one. With labels "" and "B", the first
    // curve becomes "Curve 1"; with no labels and no references, the name is empty.
    return any_named() ? QString("Curve %1").arg(curve.index + 1) : QString();
}

// Null for the live curve and for an index past the end; each_shown_point() relies on the latter
// to stop. The pointer refers to data owned by the lists, so it must not be kept across a change
// of the curves.
const CurveData* CurvePlot::curve_data(CurveId curve) const {
    switch (curve.kind) {
    case CurveId::Kind::stored:
        return curve.index < stored_.size() ? stored_[curve.index].data.get() : nullptr;
    case CurveId::Kind::reference:
        return curve.index < references_.size() ? references_[curve.index].data.get() : nullptr;
    case CurveId::Kind::live:
        break;
    }
    return nullptr;
}

Scale CurvePlot::scale_of(CurveId curve) const {
    return curve.kind == CurveId::Kind::stored && curve.index < stored_.size() ? stored_[curve.index].scale
                                                                               : Scale{};
}

bool CurvePlot::drawable(double x, double y) const {
    // Both coordinates must fit, judged by the log flags and not by the axes, so a flag has to be
    // set before anything that filters points runs.
    return std::isfinite(x) && std::isfinite(y) && (!log_x_ || x > 0) && (!log_y_ || y > 0);
}

std::vector<DrawnCurve> CurvePlot::drawn_curves() const {
    std::vector<DrawnCurve> drawn;
    for (std::size_t j = 0; j < stored_.size(); ++j) {
        const CurveId id = CurveId::stored(j);
        drawn.push_back({id, curve_name(id), curve_pen(j), curve_shown(id), stored_[j].data->size()});
    }
    for (std::size_t k = 0; k < references_.size(); ++k) {
        const CurveId id = CurveId::reference(k);
        drawn.push_back({id, curve_name(id), reference_pen(k), curve_shown(id), references_[k].data->size()});
    }
    if (live_->active()) {
        // The live curve uses the index and pen of the stored curve it is to become, so its colour
        // does not depend on whether it is finished.
        const CurveId id{CurveId::Kind::live, live_->index()};
        drawn.push_back({id, curve_name(id), curve_pen(live_->index()), true, live_->points().size()});
    }
    return drawn;
}

// Every point of the stored and reference curves shown, with its curve and index.
template <typename F> void CurvePlot::each_shown_point(F&& f) const {
    for (CurveId::Kind kind : {CurveId::Kind::stored, CurveId::Kind::reference}) {
        for (std::size_t j = 0;; ++j) {
            const CurveId id{kind, j};
            const CurveData* data = curve_data(id);
            // The first missing index ends this kind, so a hidden curve is skipped without ending
            // the walk.
            if (data == nullptr) {
                break;
            }
            if (curve_shown(id)) {
                for (std::size_t i = 0; i < data->size(); ++i) {
                    f(id, i, data->x[i], data->y[i]);
                }
            }
        }
    }
}

std::optional<CurvePoint> CurvePlot::nearest_point(QPointF position, bool with_live) const {
    // The axis state is copied once per search. Distances are taken in pixels because the two axes
    // may have different units and scales.
    const AxisMap to_x(*xAxis);
    const AxisMap to_y(*yAxis);
    double best = std::numeric_limits<double>::infinity();
    std::optional<CurvePoint> nearest;
    const auto consider = [&](CurveId curve, std::size_t point, double x, double y) {
        if (!drawable(x, y)) {
            return;
        }
        const double dx = to_x(x) - position.x();
        const double dy = to_y(y) - position.y();
        // Squared distances suffice for comparing: 3 pixels across and 4 down give 25. The strict
        // comparison keeps the first of equally near points, so stored curves win over references
        // and those over the live curve.
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = CurvePoint{curve, point, x, y};
        }
    };
    each_shown_point([&](const CurveId& id, std::size_t i, double x, double y) { consider(id, i, x, y); });
    if (with_live && live_->active()) {
        const Points& points = live_->points();
        for (std::size_t i = 0; i < points.size(); ++i) {
            consider({CurveId::Kind::live, live_->index()}, i, points[i].first, points[i].second);
        }
    }
    return nearest;
}

// Fits both axes to the drawable points of every curve shown, with a small margin; the band is
// drawn around a curve, not fitted to.
void CurvePlot::fit_axes() {
    Bounds x;
    Bounds y;
    const auto add = [&](double px, double py) {
        // A point counts for both axes or for neither: with a logarithmic y axis, the point (5, 0)
        // does not widen the x range.
        if (drawable(px, py)) {
            x.add(px);
            y.add(py);
        }
    };
    each_shown_point([&](const CurveId&, std::size_t, double px, double py) { add(px, py); });
    for (const auto& [px, py] : live_->points()) {
        add(px, py);
    }
    xAxis->setRange(x.padded(log_x_));
    yAxis->setRange(y.padded(log_y_));
}

void CurvePlot::fit() {
    view_held_ = false;
    fit_axes();
    replot();
}

void CurvePlot::show_view(const QCPRange& x, const QCPRange& y) {
    view_held_ = true;
    const std::optional<QCPRange> on_x = log_x_ ? shown_on_log(x, true) : x;
    const std::optional<QCPRange> on_y = log_y_ ? shown_on_log(y, false) : y;
    // If one axis cannot show its requested range, both are fitted first and the range that can be
    // shown is then put back over the fit.
    if (!on_x || !on_y) {
        fit_axes();
    }
    if (on_x) {
        xAxis->setRange(*on_x);
    }
    if (on_y) {
        yAxis->setRange(*on_y);
    }
    replot();
}

// A view that reaches zero or below, on a logarithmic axis: from the smallest positive value
// drawn inside it on; none when no positive value is drawn inside it.
std::optional<QCPRange> CurvePlot::shown_on_log(const QCPRange& range, bool x) const {
    // A range wholly above zero already suits a logarithmic axis and is returned unchanged.
    if (range.lower > 0) {
        return range;
    }
    double least = std::numeric_limits<double>::infinity();
    for (const DrawnCurve& drawn : drawn_curves()) {
        const CurveData* data = curve_data(drawn.curve);
        if (data == nullptr || !drawn.shown) {
            continue;
        }
        for (double v : x ? data->x : data->y) {
            // The value must lie strictly below the upper end, so the ratio in the margin below is
            // above 1. A range that ends at or below zero finds no value and gives none.
            if (v > 0 && v < range.upper) {
                least = std::min(least, v);
            }
        }
    }
    if (!std::isfinite(least)) {
        return std::nullopt;
    }
    // Leaves a margin of 5% of the logarithmic span below the smallest value: for -1 to 100 with a
    // least value of 1, the lower end is 1 / 100^0.05, about 0.79.
    return QCPRange(least / std::pow(range.upper / least, 0.05), range.upper);
}

void CurvePlot::set_log_x(bool on) {
    set_log(*xAxis, log_x_, on);
}

void CurvePlot::set_log_y(bool on) {
    set_log(*yAxis, log_y_, on);
}

void CurvePlot::set_log(QCPAxis& axis, bool& log, bool on) {
    if (on == log) {
        return;
    }
    // Read before the scale type changes, because QCustomPlot may alter the range itself when an
    // axis turns logarithmic.
    const QCPRange range = axis.range();
    // `log` refers to log_x_ or log_y_, so drawable() judges by the new scale from here on, as
    // remaking the live curve and following the cursors require.
    log = on;
    axis.setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    axis.setTicker(on ? QSharedPointer<QCPAxisTicker>(new LogTicker)
                      : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    live_->remake(); // the points a logarithmic axis cannot show are left out as they are made
    curves_changed();
    // The view the user chose stays, and so does the way back to the views before it.
    const std::optional<QCPRange> kept = on ? shown_on_log(range, &axis == xAxis) : range;
    // A held view with no positive value to start from cannot be kept on a logarithmic axis, so
    // the axes are fitted instead.
    if (view_held_ && kept) {
        axis.setRange(*kept);
        replot();
    } else {
        fit_axes();
        replot();
    }
}

// While any paint buffer is marked invalid, QCPLayer::replot() redraws the whole plot. Clearing
// the marks lets a buffered layer be redrawn alone, so call this only when the buffers' contents
// may be kept.
void CurvePlot::keep_buffers() {
    for (const auto& buffer : mPaintBuffers) {
        buffer->setInvalidated(false);
    }
}

void CurvePlot::mousePressEvent(QMouseEvent* event) {
    QCustomPlot::mousePressEvent(event);
    // With range dragging or a selection rectangle switched on, a press belongs to navigation and
    // must not move a cursor.
    const bool navigating = interactions().testFlag(QCP::iRangeDrag) || selectionRectMode() != QCP::srmNone;
    if (!navigating && axisRect()->rect().contains(event->position().toPoint())) {
        const bool b = event->button() == Qt::RightButton || event->modifiers().testFlag(Qt::ShiftModifier);
        cursors_->place(b ? 1 : 0, event->position());
    }
}

void CurvePlot::keyPressEvent(QKeyEvent* event) {
    // Handled keys return without reaching QCustomPlot; the arrows act on the active cursor, which
    // A and B select without moving it.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        cursors_->move(cursors_->active(), event->key() == Qt::Key_Right ? 1 : -1);
        return;
    case Qt::Key_A:
    case Qt::Key_B:
        cursors_->set_active(event->key() == Qt::Key_A ? 0 : 1);
        return;
    case Qt::Key_Escape:
        cursors_->clear();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        legend_->page(event->key() == Qt::Key_PageDown ? 1 : -1);
        return;
    default:
        QCustomPlot::keyPressEvent(event);
    }
}

void CurvePlot::wheelEvent(QWheelEvent* event) {
    if (legend_->paged() && legend_->area().contains(event->position().toPoint())) {
        // Qt reports 120 units per wheel notch, positive when turned away from the user. With
        // three lines per notch, one such notch calls scroll(-3), towards the first entries.
        const int notches = event->angleDelta().y() / 120;
        legend_->scroll(-notches * QApplication::wheelScrollLines());
        event->accept();
        return;
    }
    QCustomPlot::wheelEvent(event);
}

void CurvePlot::resizeEvent(QResizeEvent* event) {
    legend_->arrange(event->size()); // before the replot the resize makes
    QCustomPlot::resizeEvent(event);
}

bool CurvePlot::drawing() const {
    return references_picture_->drawing() || stored_picture_->drawing();
}

void CurvePlot::finish_drawing() {
    // Both pictures are waited for, because drawing() reports true while either is unfinished.
    references_picture_->finish();
    stored_picture_->finish();
}

// Switches the pictures and the legend to export mode, draws into a memory buffer and switches
// them back before looking at the result, so a failed export restores the widget too.
std::optional<QByteArray> CurvePlot::render(const QString& format, QSize size) {
    if (!size.isValid() || size.isEmpty()) {
        size = this->size();
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    references_picture_->set_exporting(true);
    stored_picture_->set_exporting(true);
    legend_->set_whole(true, size); // the file shows every entry, in as many columns as it needs
    if (format == "pdf") {
        QPdfWriter writer(&buffer);
        writer.setCreator("Vantrel");
        // The page is measured in points, 72 to the inch: a plot 640 wide gives 640 * 96 / 72 =
        // 853 device units. The painter's window below maps the plot's pixels onto the page
        // whatever that ratio is.
        writer.setResolution(96);
        writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point, {}, QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        const QRect old = viewport();
        // draw() lays the plot out to the viewport, so it takes the file's size for the drawing
        // and is put back afterwards.
        setViewport(QRect(QPoint(0, 0), size));
        QCPPainter painter;
        if (painter.begin(&writer)) {
            painter.setMode(QCPPainter::pmVectorized);
            // setMode() adds a flag to those already set, so both modes apply.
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
            // Ending the painter completes the PDF in the buffer, so its result decides whether
            // the bytes are usable.
            ok = painter.end();
        }
        setViewport(old);
    } else {
        const QPixmap pixmap = toPixmap(size.width(), size.height());
        // A format other than "pdf" or "jpg" is written as PNG.
        ok = !pixmap.isNull() && pixmap.save(&buffer, format == "jpg" ? "JPG" : "PNG");
    }
    legend_->set_whole(false, this->size());
    references_picture_->set_exporting(false);
    stored_picture_->set_exporting(false);
    replot(); // the layout was computed for the file's size
    if (!ok) {
        return std::nullopt;
    }
    return buffer.data();
}

} // namespace plot
