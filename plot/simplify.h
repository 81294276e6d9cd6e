#pragma once

// Reducing a polyline in pixel coordinates to what the screen can show.

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <vector>

namespace plot {

// The polyline with the vertices left out that lie within `tolerance` pixels of the line drawn
// instead, found in one pass whatever the number of points. Vertices kept are measured ones, in
// their order; the first and last of each stretch stay; a point with a coordinate that is not a
// number breaks the line and is kept as the break.
QVector<QPointF> simplify(const QVector<QPointF>& line, double tolerance);

// The polyline as it is drawn: of each run of consecutive points in one pixel column only the
// first, the lowest, the highest and the last are looked at (the line through them inks the pixels
// the full line inks, within one pixel), and of those the vertices simplify() would keep. Its cost
// grows with the points, its result with the columns. Breaks are kept as they are.
void thin(const QVector<QPointF>& line, double tolerance, QVector<QPointF>& out);
// The same as positions in `line`, in order.
void thin(const QVector<QPointF>& line, double tolerance, std::vector<qsizetype>& kept);

// The parts of the polyline inside `rect`, into `out`: segments that cross its edge end on the
// edge, what lies outside becomes a break (a point that is not a number), as do the breaks of
// `line`. Drawing far outside the view costs the rasteriser without showing anything.
void clip(const QVector<QPointF>& line, const QRectF& rect, QVector<QPointF>& out);

} // namespace plot
