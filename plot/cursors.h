#pragma once

// Cursors A (0) and B (1), each on a measured point of a stored or reference curve shown. A
// cursor follows what is shown: when its curve is hidden, or its point is gone from the curves
// drawn anew, it goes, so the readout never names a curve that is not drawn and the arrow keys
// never walk one.

#include "plot/plot_types.h"

#include <QObject>
#include <QPointF>

#include <optional>

class QCPItemText;
class QCPItemTracer;

namespace plot {

class CurvePlot;

// A measured point of a curve, as drawn (its multipliers applied).
struct CurvePoint {
    CurveId curve;
    std::size_t point = 0; // its index in the curve
    double x = 0;
    double y = 0;
};

class Cursors : public QObject {
    Q_OBJECT
public:
    explicit Cursors(CurvePlot& plot);

    // Puts cursor `which` on the measured point nearest `position` (widget pixels) of a curve
    // shown, and makes it the one the arrow keys move.
    void place(int which, QPointF position);
    // Moves cursor `which` by `by` points along its curve in measured order, over the points
    // that have a place on the axes; it stops at either end.
    void move(int which, int by);
    void clear();
    std::optional<CurvePoint> at(int which) const { return at_[which]; }

    // The cursor the arrow keys move: the one placed or moved last, or chosen with A and B.
    int active() const { return active_; }
    void set_active(int which) { active_ = which; }

    // The plot's curves changed or were hidden: a cursor whose curve is no longer shown, or
    // whose point is no longer the same, goes.
    void follow();

signals:
    void changed();

private:
    void show();

    CurvePlot& plot_;
    std::optional<CurvePoint> at_[2];
    QCPItemTracer* marks_[2];
    QCPItemText* names_[2];
    int active_ = 0;
};

} // namespace plot
