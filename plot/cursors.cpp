/*
 * Keeps up to two cursors as copies of curve points and mirrors them in tracer and text items on
 * the overlay layer. Placing, moving, clearing and following change the copies first and then go
 * through show(), which updates the items and emits changed(). The plot supplies the nearest
 * point, the curve data and the test of what its axes can show.
 */
#include "plot/cursors.h"

#include "plot/curve_plot.h"

#include <qcustomplot.h>

#include <cmath>

namespace plot {

Cursors::Cursors(CurvePlot& plot)
    : QObject(&plot)
    , plot_(plot) {
    for (int which : {0, 1}) {
        marks_[which] = new QCPItemTracer(&plot);
        marks_[which]->setStyle(QCPItemTracer::tsCircle);
        marks_[which]->setSize(11);
        marks_[which]->setPen(QPen(Qt::black, 1.5));
        names_[which] = new QCPItemText(&plot);
        names_[which]->setText(which == 0 ? "A" : "B");
        // The anchor is set before the coordinates, which are then an offset in pixels from the
        // mark instead of a place on the axes.
        names_[which]->position->setParentAnchor(marks_[which]->position);
        names_[which]->position->setCoords(9, -9); // pixels right of and above the mark
        names_[which]->setFont(QFont(plot.font().family(), 10, QFont::Bold));
        for (QCPAbstractItem* item :
             {static_cast<QCPAbstractItem*>(marks_[which]), static_cast<QCPAbstractItem*>(names_[which])}) {
            item->setLayer("overlay");
            item->setVisible(false);
            item->setSelectable(false);
        }
    }
}

void Cursors::place(int which, QPointF position) {
    // The live curve is left out because curve_data() has nothing for it, so neither move() nor
    // follow() could work on it. With no point found, the cursor and the active one stay as they
    // were.
    if (const std::optional<CurvePoint> nearest = plot_.nearest_point(position, false)) {
        at_[which] = nearest;
        active_ = which;
        show();
    }
}

void Cursors::move(int which, int by) {
    std::optional<CurvePoint>& c = at_[which];
    const CurveData* data = c ? plot_.curve_data(c->curve) : nullptr;
    if (data == nullptr || by == 0) {
        return;
    }
    // Signed, so that stepping back from point 0 gives -1 and is caught as the end.
    const long long n = static_cast<long long>(data->size());
    long long i = static_cast<long long>(c->point);
    for (int steps = std::abs(by); steps > 0;) {
        i += by > 0 ? 1 : -1;
        if (i < 0 || i >= n) {
            return; // at the end of its curve
        }
        const auto k = static_cast<std::size_t>(i);
        // Only drawable points count as steps: from point 4, with point 5 at zero on a logarithmic
        // axis, one step lands on 6.
        if (plot_.drawable(data->x[k], data->y[k])) {
            --steps;
        }
    }
    c->point = static_cast<std::size_t>(i);
    c->x = data->x[c->point];
    c->y = data->y[c->point];
    active_ = which;
    show();
}

void Cursors::clear() {
    at_[0].reset();
    at_[1].reset();
    show();
}

void Cursors::follow() {
    bool moved = false;
    for (std::optional<CurvePoint>& c : at_) {
        if (!c) {
            continue;
        }
        const CurveData* data = plot_.curve_data(c->curve);
        // The index is checked before it is used, and the coordinates are compared exactly, since
        // a new curve may have the same id.
        if (data == nullptr || !plot_.curve_shown(c->curve) || c->point >= data->size() ||
            data->x[c->point] != c->x || data->y[c->point] != c->y || !plot_.drawable(c->x, c->y)) {
            c.reset();
            moved = true;
        }
    }
    if (moved) {
        show();
    } else {
        emit changed(); // the curves' names may have changed
    }
}

void Cursors::show() {
    for (int which : {0, 1}) {
        const std::optional<CurvePoint>& c = at_[which];
        marks_[which]->setVisible(c.has_value());
        names_[which]->setVisible(c.has_value());
        if (c) {
            marks_[which]->position->setCoords(c->x, c->y);
        }
    }
    plot_.layer("overlay")->replot();
    emit changed();
}

} // namespace plot
