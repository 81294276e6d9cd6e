#pragma once

// Reducing a polyline in pixel coordinates to what the screen can show.

#include <QPointF>
#include <QVector>

#include <vector>

namespace plot {

// The polyline with the vertices left out that lie within `tolerance` pixels of the line drawn
// instead, found in one pass whatever the number of points. Vertices kept are measured ones, in
// their order; the first and last of each stretch stay; a point with a coordinate that is not a
// number breaks the line and is kept as the break.
QVector<QPointF> simplify(const QVector<QPointF>& line, double tolerance);

// The same for a line whose points advance along x (each x at or after the one before, every
// coordinate finite), however many share a pixel column: of each column's points only the first,
// the lowest, the highest and the last are looked at, and of those the ones the line needs are kept. `kept`
// receives their positions in `line`, in order, the first and the last point included.
void thin_advancing(const QVector<QPointF>& line, double tolerance, std::vector<qsizetype>& kept);

} // namespace plot
