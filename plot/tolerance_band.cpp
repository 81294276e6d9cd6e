/*
 * Draws a grey band between two graphs that run a set half-width below and above a reference
 * curve. Setting the half-width only stores it, so a new value shows from the next call to around,
 * which first takes the old edges out of the plot.
 */
#include "plot/tolerance_band.h"

#include <qcustomplot.h>

#include <cmath>

namespace plot {

void ToleranceBand::set_half_width(std::optional<double> half_width) {
    if (half_width && !(std::isfinite(*half_width) && *half_width >= 0)) {
        half_width.reset();
    }
    half_width_ = half_width;
}

void ToleranceBand::remove() {
    for (QCPGraph*& edge : edges_) {
        if (edge != nullptr) {
            // The plot owns the graph and deletes it here, so the pointer must be cleared.
            plot_.removePlottable(edge);
            edge = nullptr;
        }
    }
}

void ToleranceBand::around(const CurveData* reference, bool log_x, bool shown) {
    remove();
    if (!half_width_ || reference == nullptr) {
        return;
    }
    QVector<double> x, lower, upper;
    for (std::size_t i = 0; i < reference->size(); ++i) {
        const double xi = reference->x[i], yi = reference->y[i];
        if (std::isfinite(xi) && std::isfinite(yi) && (!log_x || xi > 0)) {
            x.append(xi);
            // A y of 2 with a half-width of 0.5 gives edges at 1.5 and 2.5.
            lower.append(yi - *half_width_);
            upper.append(yi + *half_width_);
        }
    }
    for (int k : {0, 1}) {
        auto* edge = new QCPGraph(plot_.xAxis, plot_.yAxis);
        edge->setData(x, k == 0 ? lower : upper);
        edge->setProperty("vantrel_band", true);
        edge->removeFromLegend();
        edge->setSelectable(QCP::stNone);
        edge->setPen(QPen(QColor(160, 160, 160, 90), 1));
        edge->setLayer(layer_);
        edge->setVisible(shown);
        edges_[k] = edge;
    }
    edges_[1]->setBrush(QColor(160, 160, 160, 55));
    edges_[1]->setChannelFillGraph(edges_[0]);
}

} // namespace plot
