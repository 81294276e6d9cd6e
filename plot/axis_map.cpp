/*
 * Reduces an axis to an offset and a scale, so that converting a coordinate, or one map's pixels
 * to another's, takes one multiplication and one addition.
 */
#include "plot/axis_map.h"

namespace plot {

AxisMap::AxisMap(const QCPAxis& axis)
    : log_(axis.scaleType() == QCPAxis::stLogarithmic)
    , lower_(axis.range().lower)
    , upper_(axis.range().upper) {
    const QRect rect = axis.axisRect()->rect();
    const bool across = axis.orientation() == Qt::Horizontal;
    // Pixel rows grow downwards, so a vertical axis starts at the bottom edge and its length is
    // negative.
    const double length = across ? rect.width() : -rect.height();
    const double start = across ? rect.left() : rect.bottom();
    const double lower = log_ ? std::log(lower_) : lower_;
    const double upper = log_ ? std::log(upper_) : upper_;
    scale_ = length / (upper - lower);
    offset_ = start - lower * scale_;
}

AxisMap::Affine AxisMap::to(const AxisMap& to) const {
    // c = (pixel - offset) / scale, pixel' = to.offset + to.scale * c
    const double scale = to.scale_ / scale_;
    return {to.offset_ - offset_ * scale, scale};
}

} // namespace plot
