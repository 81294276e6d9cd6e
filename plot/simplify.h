#pragma once

// Reducing a polyline in pixel coordinates to what the screen can show.

#include <QPointF>
#include <QVector>

namespace plot {

// The polyline with the vertices left out that lie within `tolerance` pixels of the line drawn
// instead, found in one pass whatever the number of points. Vertices kept are measured ones, in
// their order; the first and last of each stretch stay; a point with a coordinate that is not a
// number breaks the line and is kept as the break.
QVector<QPointF> simplify(const QVector<QPointF>& line, double tolerance);

} // namespace plot
