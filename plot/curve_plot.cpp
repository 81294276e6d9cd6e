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
    , band_layer_(buffered_layer(*this, "band", layer("main"), false))
    , references_layer_(buffered_layer(*this, "references", band_layer_, false))
    , stored_layer_(buffered_layer(*this, "stored", references_layer_, true))
    , live_layer_(buffered_layer(*this, "live", stored_layer_, true)) {
    clear_axes(*this);
    tick_.setSingleShot(true);
    tick_.setInterval(33); // about 30 repaints a second, whatever the board's pace
    connect(&tick_, &QTimer::timeout, this, &CurvePlot::refresh_live);
    setFocusPolicy(Qt::StrongFocus); // the arrow keys move a cursor
    for (int which : {0, 1}) {
        cursor_marks_[which] = new QCPItemTracer(this);
        cursor_marks_[which]->setStyle(QCPItemTracer::tsCircle);
        cursor_marks_[which]->setSize(11);
        cursor_marks_[which]->setPen(QPen(Qt::black, 1.5));
        cursor_names_[which] = new QCPItemText(this);
        cursor_names_[which]->setText(which == 0 ? "A" : "B");
        cursor_names_[which]->position->setParentAnchor(cursor_marks_[which]->position);
        cursor_names_[which]->position->setCoords(9, -9); // pixels right of and above the mark
        cursor_names_[which]->setFont(QFont(font().family(), 10, QFont::Bold));
        for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(cursor_marks_[which]),
                                      static_cast<QCPAbstractItem*>(cursor_names_[which])}) {
            item->setLayer("overlay");
            item->setVisible(false);
            item->setSelectable(false);
        }
    }
    connect(this, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item)) {
                    set_curve_shown(entry->plottable(), !entry->plottable()->visible());
                }
            });
}

namespace {

// Ticks for a logarithmic axis. Over a decade or more, at 1, 2 and 5 times the powers of ten
// with the other integer multiples as sub ticks; over more decades than leave room for three
// labels each, at the powers alone. Under a decade the powers would leave the axis with one label
// or none, so it is ticked as a linear axis is.
class LogTicker : public QCPAxisTickerLog {
public:
    void generate(const QCPRange& range, const QLocale& locale, QChar format, int precision,
                  QVector<double>& ticks, QVector<double>* sub_ticks, QVector<QString>* labels) override {
        style_ = style_for(range);
        QCPAxisTicker::generate(range, locale, format, precision, ticks, sub_ticks, labels);
    }

protected:
    int getSubTickCount(double tick_step) override {
        return style_ == Style::Linear ? QCPAxisTicker::getSubTickCount(tick_step)
                                       : QCPAxisTickerLog::getSubTickCount(tick_step);
    }
    QVector<double> createTickVector(double tick_step, const QCPRange& range) override {
        switch (style_) {
        case Style::Linear:
            return QCPAxisTicker::createTickVector(tick_step, range);
        case Style::OneTwoFive:
            return one_two_five(range);
        case Style::Powers:
            break;
        }
        return QCPAxisTickerLog::createTickVector(tick_step, range);
    }
    QVector<double> createSubTickVector(int count, const QVector<double>& ticks) override {
        if (style_ != Style::OneTwoFive) {
            return QCPAxisTicker::createSubTickVector(count, ticks);
        }
        QVector<double> sub;
        for (qsizetype i = 0; i + 1 < ticks.size(); ++i) {
            const double power = std::pow(10.0, std::floor(std::log10(ticks[i]) + 1e-9));
            const double from = std::round(ticks[i] / power);
            const double to = std::round(ticks[i + 1] / power);
            for (double m = from + 1; m < to; ++m) {
                sub.append(m * power);
            }
        }
        return sub;
    }

private:
    enum class Style { Linear, OneTwoFive, Powers };
    // Three labels a decade stay apart on a plot of ordinary height up to this many decades.
    static constexpr double MOST_DECADES_AT_ONE_TWO_FIVE = 3.5;

    static Style style_for(const QCPRange& range) {
        if (!(range.lower > 0) || !(range.upper > range.lower)) {
            return Style::Powers;
        }
        const double decades = std::log10(range.upper / range.lower);
        if (decades < 1 - 1e-9) {
            return Style::Linear;
        }
        return decades <= MOST_DECADES_AT_ONE_TWO_FIVE ? Style::OneTwoFive : Style::Powers;
    }
    // 1, 2, 5, 10, 20 ... from the decade the range starts in to the first at or above its end.
    static QVector<double> one_two_five(const QCPRange& range) {
        QVector<double> ticks;
        for (int exponent = static_cast<int>(std::floor(std::log10(range.lower)));; ++exponent) {
            const double power = std::pow(10.0, exponent);
            for (double mantissa : {1.0, 2.0, 5.0}) {
                const double tick = mantissa * power;
                ticks.append(tick); // those beyond the first outside either end are trimmed
                if (tick >= range.upper) {
                    return ticks;
                }
            }
        }
    }

    Style style_ = Style::Powers;
};

// Whether a plottable is part of the tolerance band rather than a curve.
bool is_band(const QCPAbstractPlottable* p) {
    return p->property("vantrel_band").toBool();
}

// Which curve a plottable draws: a reference or a stored one, and its index; none for the live one.
std::optional<std::pair<bool, std::size_t>> curve_key(const QCPAbstractPlottable* curve) {
    const QVariant index = curve->property("vantrel_index");
    if (!index.isValid()) {
        return std::nullopt;
    }
    return std::pair{curve->property("vantrel_reference").toBool(), index.value<std::size_t>()};
}

void show_entry(QCustomPlot& plot, QCPAbstractPlottable* curve) {
    if (QCPPlottableLegendItem* entry = plot.legend->itemWithPlottable(curve)) {
        entry->setTextColor(curve->visible() ? Qt::black : Qt::gray);
        QFont font = entry->font();
        font.setStrikeOut(!curve->visible());
        entry->setFont(font);
    }
}

} // namespace

void CurvePlot::set_curve_shown(const QCPAbstractPlottable* curve, bool shown) {
    const auto key = curve_key(curve);
    if (!key) {
        return;
    }
    if (shown) {
        hidden_.erase(*key);
    } else {
        hidden_.insert(*key);
    }
    for (int i = 0; i < plottableCount(); ++i) {
        if (plottable(i) == curve) {
            plottable(i)->setVisible(shown);
            show_entry(*this, plottable(i));
        }
    }
    if (*key == std::pair{true, std::size_t{0}}) {
        for (QCPGraph* edge : band_) {
            if (edge != nullptr) {
                edge->setVisible(shown);
            }
        }
    }
    replot();
}

bool CurvePlot::curve_shown(const QCPAbstractPlottable* curve) const {
    const auto key = curve_key(curve);
    return !key || hidden_.count(*key) == 0;
}

const std::vector<double>* CurvePlot::curve_x(bool reference, std::size_t curve) const {
    if (reference) {
        return curve < references_.size() ? &references_[curve].x : nullptr;
    }
    return curve < X_.size() && curve < Y_.size() ? &X_[curve] : nullptr;
}

const std::vector<double>* CurvePlot::curve_y(bool reference, std::size_t curve) const {
    if (reference) {
        return curve < references_.size() ? &references_[curve].y : nullptr;
    }
    return curve < X_.size() && curve < Y_.size() ? &Y_[curve] : nullptr;
}

bool CurvePlot::drawable(double x, double y) const {
    return std::isfinite(x) && std::isfinite(y) && (!log_x_ || x > 0) && (!log_y_ || y > 0);
}

void CurvePlot::place_cursor(int which, QPointF position) {
    double best = std::numeric_limits<double>::infinity();
    std::optional<CursorPoint> nearest;
    for (bool reference : {false, true}) {
        const std::size_t count = reference ? references_.size() : std::min(X_.size(), Y_.size());
        for (std::size_t j = 0; j < count; ++j) {
            if (hidden_.count({reference, j}) != 0) {
                continue;
            }
            const std::vector<double>& x = *curve_x(reference, j);
            const std::vector<double>& y = *curve_y(reference, j);
            for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
                if (!drawable(x[i], y[i])) {
                    continue;
                }
                const double dx = xAxis->coordToPixel(x[i]) - position.x();
                const double dy = yAxis->coordToPixel(y[i]) - position.y();
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    const QString label = reference
                                              ? references_[j].label
                                              : QString::fromStdString(j < labels_.size() ? labels_[j] : "");
                    nearest = CursorPoint{label, reference, j, i, x[i], y[i]};
                }
            }
        }
    }
    if (nearest) {
        cursors_[which] = nearest;
        active_ = which;
        show_cursors();
    }
}

// Along the curve in its measured order, over the points that have a place on the axes.
void CurvePlot::move_cursor(int which, int by) {
    std::optional<CursorPoint>& c = cursors_[which];
    if (!c || by == 0) {
        return;
    }
    const std::vector<double>& x = *curve_x(c->reference, c->curve);
    const std::vector<double>& y = *curve_y(c->reference, c->curve);
    const long long n = static_cast<long long>(std::min(x.size(), y.size()));
    long long i = static_cast<long long>(c->point);
    for (int steps = std::abs(by); steps > 0;) {
        i += by > 0 ? 1 : -1;
        if (i < 0 || i >= n) {
            return; // at the end of its curve
        }
        if (drawable(x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)])) {
            --steps;
        }
    }
    c->point = static_cast<std::size_t>(i);
    c->x = x[c->point];
    c->y = y[c->point];
    active_ = which;
    show_cursors();
}

void CurvePlot::clear_cursors() {
    cursors_[0].reset();
    cursors_[1].reset();
    show_cursors();
}

// Draws the cursors where they are, dropping one whose curve or point is gone.
void CurvePlot::show_cursors() {
    for (int which : {0, 1}) {
        std::optional<CursorPoint>& c = cursors_[which];
        if (c) {
            const std::vector<double>* x = curve_x(c->reference, c->curve);
            const std::vector<double>* y = curve_y(c->reference, c->curve);
            if (x == nullptr || c->point >= std::min(x->size(), y->size()) || (*x)[c->point] != c->x ||
                (*y)[c->point] != c->y) {
                c.reset();
            }
        }
        cursor_marks_[which]->setVisible(c.has_value());
        cursor_names_[which]->setVisible(c.has_value());
        if (c) {
            cursor_marks_[which]->position->setCoords(c->x, c->y);
        }
    }
    layer("overlay")->replot();
    emit cursors_changed();
}

void CurvePlot::mousePressEvent(QMouseEvent* event) {
    QCustomPlot::mousePressEvent(event);
    const bool navigating = interactions().testFlag(QCP::iRangeDrag) || selectionRectMode() != QCP::srmNone;
    if (!navigating && axisRect()->rect().contains(event->position().toPoint())) {
        const bool b = event->button() == Qt::RightButton || event->modifiers().testFlag(Qt::ShiftModifier);
        place_cursor(b ? 1 : 0, event->position());
    }
}

void CurvePlot::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        move_cursor(active_, event->key() == Qt::Key_Right ? 1 : -1);
        return;
    case Qt::Key_A:
    case Qt::Key_B:
        active_ = event->key() == Qt::Key_A ? 0 : 1;
        return;
    case Qt::Key_Escape:
        clear_cursors();
        return;
    default:
        QCustomPlot::keyPressEvent(event);
    }
}

void CurvePlot::resizeEvent(QResizeEvent* event) {
    arrange_legend(*this, event->size().height());
    QCustomPlot::resizeEvent(event);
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
    hidden_.erase(hidden_.begin(), hidden_.lower_bound({true, 0})); // the references' stay
    end_live();
    view_held_ = false;
    rebuild();
    clear_cursors();
    xAxis->setLabel({});
    yAxis->setLabel({});
    replot();
}

void CurvePlot::rebuild() {
    const bool live = live_ != nullptr;
    clearPlottables();
    live_ = nullptr;
    band_[0] = band_[1] = nullptr;
    const auto mark = [this](QCPAbstractPlottable* curve, bool reference, std::size_t index) {
        curve->setProperty("vantrel_reference", reference);
        curve->setProperty("vantrel_index", QVariant::fromValue(index));
        curve->setVisible(hidden_.count({reference, index}) == 0);
        show_entry(*this, curve);
    };
    for (std::size_t j = 0; j < X_.size() && j < Y_.size(); ++j) {
        mark(
            add_curve(*this, j, X_[j], Y_[j], j < labels_.size() ? labels_[j] : std::string(), stored_layer_),
            false, j);
    }
    for (std::size_t k = 0; k < references_.size(); ++k) {
        mark(add_reference_curve(*this, k, references_[k].x, references_[k].y, references_[k].label,
                                 references_layer_),
             true, k);
    }
    make_band();
    if (live) {
        make_live();
        append_points(*live_, live_points_);
    }
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);
    update_legend(*this);
    if (cursors_[0] || cursors_[1]) {
        show_cursors(); // a cursor whose point is gone goes with it
    }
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
    live_->setPen(curve_pen(live_index_));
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
        const bool drawable =
            std::isfinite(px) && std::isfinite(py) && (!log_x_ || px > 0) && (!log_y_ || py > 0);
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

void CurvePlot::set_tolerance_band(std::optional<double> half_width) {
    if (half_width && !(std::isfinite(*half_width) && *half_width >= 0)) {
        half_width.reset();
    }
    band_half_width_ = half_width;
    make_band();
    replot();
}

// The band follows the first reference as a function of x, as the comparison takes it; points
// with no place on a logarithmic x axis are left out, and an edge at or below zero on a
// logarithmic y axis runs off below the plot.
void CurvePlot::make_band() {
    for (QCPGraph*& edge : band_) {
        if (edge != nullptr) {
            removePlottable(edge);
            edge = nullptr;
        }
    }
    if (!band_half_width_ || references_.empty()) {
        return;
    }
    const Reference& reference = references_.front();
    QVector<double> x, lower, upper;
    for (std::size_t i = 0; i < std::min(reference.x.size(), reference.y.size()); ++i) {
        const double xi = reference.x[i], yi = reference.y[i];
        if (std::isfinite(xi) && std::isfinite(yi) && (!log_x_ || xi > 0)) {
            x.append(xi);
            lower.append(yi - *band_half_width_);
            upper.append(yi + *band_half_width_);
        }
    }
    const bool shown = hidden_.count({true, 0}) == 0;
    for (int k : {0, 1}) {
        QCPGraph* edge = new QCPGraph(xAxis, yAxis);
        edge->setData(x, k == 0 ? lower : upper);
        edge->setProperty("vantrel_band", true);
        edge->removeFromLegend();
        edge->setSelectable(QCP::stNone);
        edge->setPen(QPen(QColor(160, 160, 160, 90), 1));
        edge->setLayer(band_layer_);
        edge->setVisible(shown);
        band_[k] = edge;
    }
    band_[1]->setBrush(QColor(160, 160, 160, 55));
    band_[1]->setChannelFillGraph(band_[0]);
}

void CurvePlot::clear_references() {
    band_half_width_.reset();
    references_.clear();
    hidden_.erase(hidden_.lower_bound({true, 0}), hidden_.end());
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
    yAxis->setTicker(on ? QSharedPointer<QCPAxisTicker>(new LogTicker)
                        : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    rebuild();
    fit();
}

void CurvePlot::set_log_x(bool on) {
    if (on == log_x_) {
        return;
    }
    log_x_ = on;
    xAxis->setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    xAxis->setTicker(on ? QSharedPointer<QCPAxisTicker>(new LogTicker)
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
        if (!std::isfinite(key) || !std::isfinite(value) || (log_x_ && key <= 0) || (log_y_ && value <= 0)) {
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
        if (!p->visible() || is_band(p)) {
            continue;
        }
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
    arrange_legend(*this, size.height()); // the file's height may hold more or fewer rows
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
    arrange_legend(*this, height());
    replot(); // the layout was computed for the file's size
    if (!ok) {
        return std::nullopt;
    }
    return buffer.data();
}

} // namespace plot
