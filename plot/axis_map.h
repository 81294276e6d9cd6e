#pragma once

// An axis' coordinates as pixels, worked out from a copy of the axis' state: the numbers
// QCPAxis::coordToPixel gives, without a call per point, and usable off the GUI thread.

#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace plot {

class AxisMap {
public:
    AxisMap() = default;
    // The axis as it stands in its axis rectangle (laid out by the last replot).
    explicit AxisMap(const QCPAxis& axis);

    // The pixel of a coordinate; not a number for one with no place on the axis (at or below
    // zero on a logarithmic one).
    double operator()(double coordinate) const {
        if (!log_) {
            return offset_ + scale_ * coordinate;
        }
        return coordinate > 0 ? offset_ + scale_ * std::log(coordinate)
                              : std::numeric_limits<double>::quiet_NaN();
    }
    // Whether a coordinate has a place on the axis.
    bool drawable(double coordinate) const { return std::isfinite(coordinate) && (!log_ || coordinate > 0); }
    bool log() const { return log_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }

    // The pixels of this axis as pixels of `to`, pixel' = offset + scale * pixel; only for two maps
    // of the same kind of scale.
    struct Affine {
        double offset = 0;
        double scale = 1;
    };
    Affine to(const AxisMap& to) const;

    bool operator==(const AxisMap&) const = default;

private:
    bool log_ = false;
    double lower_ = 0;
    double upper_ = 1;
    // pixel = offset + scale * c, c being the coordinate or, on a logarithmic axis, its logarithm
    double offset_ = 0;
    double scale_ = 1;
};

} // namespace plot
