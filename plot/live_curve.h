#pragma once

// The curve being measured, on a layer of its own: points arrive in batches and are shown at
// most about 30 times a second, each time repainting that layer alone; the axes follow only when
// new points leave the view, and not at all once the user chose the view.

#include "plot/plot_types.h"

#include <QObject>
#include <QTimer>

class QCPCurve;
class QCPLayer;

namespace plot {

class CurvePlot;

class LiveCurve : public QObject {
    Q_OBJECT
public:
    LiveCurve(CurvePlot& plot, QCPLayer* layer);

    // A new, empty curve in the colour of stored curve `index`.
    void start(std::size_t index);
    void add(const Points& points);
    void refresh(); // what one tick does; normally run by a timer
    // Takes it away without repainting.
    void end();
    // Makes it anew from its points (the axes' scale changed).
    void remake();

    bool active() const { return curve_ != nullptr; }
    std::size_t index() const { return index_; }
    const Points& points() const { return points_; } // every point, as measured

private:
    void make();
    bool outside_view(const Points& points) const;

    CurvePlot& plot_;
    QCPLayer* layer_;
    QCPCurve* curve_ = nullptr;
    std::size_t index_ = 0;
    Points points_;
    Points pending_; // arrived since the last tick
    QTimer tick_;
};

} // namespace plot
