#pragma once

// What the navigation bar's two lines say: the measured point nearest the mouse pointer, and
// cursors A and B with their differences and the slope between them. Values are the ones the plot
// shows, in the axes' units; a curve drawn with multipliers names them so ("I×1000"), and a slope
// has the multipliers divided out, in the measured quantities' units. Numbers are written by one
// rule: four significant digits, trailing zeros kept, the number of digits a reading of the
// 12-bit converters carries over most of its range (3300 mV in steps of 0.8 mV); a difference has
// the decimals of the values it is taken from, and a slope no more significant digits than the
// differences it divides.

#include "plot/plot_types.h"

#include <QPointF>
#include <QString>

namespace plot {

class CurvePlot;

// The slope between the two cursors, as a curve screen names it: "r_d" as ΔU/ΔI (x over y) on a
// VA curve, "g_m" as ΔI/ΔU (y over x) on a transfer curve.
struct Slope {
    QString name;
    bool x_over_y = true;
};

// `value` with `digits` significant digits, trailing zeros kept: "4.300", "712.3", "0.01472";
// integers from 10^digits on in full, and values beyond 10^-7 or 10^9 in exponent notation.
QString significant(double value, int digits = 4);

// "U = 712.3 mV" for the value 712.3 on an axis labelled "U [mV]"; an axis without a unit in
// brackets gives its label, and one without a label `fallback` ("x = 12.00").
QString axis_value(const QString& axis_label, const QString& fallback, double value);

class Readout {
public:
    explicit Readout(const CurvePlot& plot)
        : plot_(plot) {}

    void set_slope(const Slope& slope) { slope_ = slope; }
    const Slope& slope() const { return slope_; }

    // The measured point nearest `position` (widget pixels) of a curve shown, named by its curve;
    // with none drawn, the position itself.
    QString at(QPointF position) const;
    // Both cursors' points, their differences and the slope between them on one curve; empty
    // with no cursor placed.
    QString cursors() const;

private:
    const CurvePlot& plot_;
    Slope slope_{"slope", false};
};

} // namespace plot
