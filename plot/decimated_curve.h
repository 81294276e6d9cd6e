#pragma once

// The two ways a curve is put into the plot so that drawing it costs what the pixels need, not
// what the points number: curves whose x only grows as a QCPGraph, curves that turn back (a custom
// sweep, noisy measured x) as a QCPCurve in measured order. Each time they are drawn both are
// thinned to the points that ink the pixels the full line inks (thin() in simplify.h), so zooming shows
// the detail; both keep every point, so the cursor finds the measured points.

#include <qcustomplot.h>

#include <utility>
#include <vector>

namespace plot {

class DecimatedCurve : public QCPCurve {
public:
    using QCPCurve::QCPCurve;

protected:
    // Maps the points to pixels without a call per point, keeps what lies in the view and strokes
    // what thin() keeps of it.
    void draw(QCPPainter* painter) override;
    void drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const override;

    friend bool draw_onto(QCPAbstractPlottable* plottable, QCPPainter* painter);
};

class SampledGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void draw(QCPPainter* painter) override;
    // The points thin() keeps, chosen in pixels without a call per point.
    void getOptimizedLineData(QVector<QCPGraphData>* lineData,
                              const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override;
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    friend bool draw_onto(QCPAbstractPlottable* plottable, QCPPainter* painter);

    bool all_points_ = false;
    double tolerance_ = 0.25;
};

// Draws `plottable` (one made by add_plottable) with `painter` as its layer draws it: clipped to
// its axes' rectangle, with its antialiasing. False, and nothing drawn, for another kind.
bool draw_onto(QCPAbstractPlottable* plottable, QCPPainter* painter);

// Strokes a polyline in pixel coordinates with the painter's pen; a point with a coordinate that
// is not finite breaks it. On screen and in images the line is stroked in short pieces: the
// rasteriser's cost grows with the square of the edges one path puts on a pixel row, and a noisy
// curve puts hundreds there.
void stroke_line(QCPPainter* painter, const QVector<QPointF>& line);

// Adds the curve on `layer` (the plot's current layer when null), every point with a value
// that is not finite left out as a break in the line, and points with y <= 0 too when the y axis
// is logarithmic.
QCPAbstractPlottable* add_plottable(QCustomPlot& plot, const std::vector<double>& x,
                                    const std::vector<double>& y, QCPLayer* layer = nullptr);

// Appends measured points to a curve in measured order, with the same rules as add_plottable.
void append_points(QCPCurve& curve, const std::vector<std::pair<double, double>>& points);

} // namespace plot
