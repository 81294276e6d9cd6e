#pragma once

// The stored curves as one picture. It is drawn once for the plot's size and axes and then only
// copied to the screen, whatever else is drawn over it (a cursor, the legend, a live tick). A
// curve added on top (a finished run) is drawn onto the picture as it is. A picture for a new size
// or new axes (a resize, the results list appearing, a pan, Home) with many points to draw is
// drawn on a thread of its own, while the old one, stretched to the new axes, stands in for it;
// every curve's thinned line is kept for the picture's size and axes, so hiding or showing a curve
// only strokes lines already thinned (on the other thread too when there are many). Figures are drawn
// straight onto their painter: vectors of every point for PDF, thinned lines at their own resolution for
// images.

#include "plot/axis_map.h"
#include "plot/plot_types.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <map>
#include <optional>
#include <vector>

class QCPLayer;
class QCPPainter;
class QCustomPlot;

namespace plot {

class StoredLayer : public QObject {
    Q_OBJECT
public:
    struct Curve {
        SharedCurve data;
        QPen pen;
        bool shown = true;
        bool operator==(const Curve& other) const {
            return data == other.data && pen == other.pen && shown == other.shown;
        }
    };

    // Draws within the axis rectangle of `plot`, on `layer`.
    StoredLayer(QCustomPlot& plot, QCPLayer* layer);
    ~StoredLayer() override;

    // The stored curves, the first at the bottom; those not shown are not drawn.
    void set_curves(std::vector<Curve> curves);
    const std::vector<Curve>& curves() const { return curves_; }

    // While on, drawing is for a file: straight onto the painter, never from the picture.
    void set_exporting(bool on) { exporting_ = on; }

    // Whether a picture is being drawn on the other thread; finish() waits for it and puts it in
    // place (the screen then shows what a drawing on the GUI thread would have shown).
    bool drawing() const { return busy_; }
    void finish();

    // A picture that would take longer than this is drawn on the other thread: a quarter of a
    // 60 Hz frame, the rest left for the axes, the legend and what else the frame draws.
    static constexpr double MICROSECONDS_AT_ONCE = 4000;

private:
    class Layerable;
    struct View {
        AxisMap x, y;
        QRect rect; // the axis rectangle
        double pixel_ratio = 1;
        bool operator==(const View&) const = default;
    };
    struct Picture {
        View view;
        std::vector<Curve> curves; // those drawn on it, in order
        QImage image;
    };
    // A curve's line thinned for a view, kept while the view stays and the curve is stored.
    struct Line {
        SharedCurve data; // keeps the key's curve alive
        QVector<QPointF> points;
        double length = 0; // in pixels
    };
    using Lines = std::map<const CurveData*, Line>;
    static Line line_of(const Curve& curve, const View& view);
    static double cost_of(const Line& line);
    static double cost_of(const CurveData& curve, const QRect& view);

    void draw(QCPPainter* painter);
    View view_of(const QCPPainter* painter) const;
    bool draw_now(const View& view, const std::vector<Curve>& wanted);
    void draw_later(const View& view, const std::vector<Curve>& wanted);
    void take(Picture picture, Lines lines);
    void stand_in(QCPPainter* painter, const View& view) const;
    void draw_straight(QCPPainter* painter, const View& view) const;

    QCustomPlot& plot_;
    QCPLayer* layer_;
    Layerable* layerable_;
    std::vector<Curve> curves_;
    std::optional<Picture> picture_;
    View lines_view_;
    Lines lines_;
    bool exporting_ = false;
    bool busy_ = false; // a picture is being drawn on the other thread
    QThreadPool pool_;
};

} // namespace plot
