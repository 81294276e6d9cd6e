#pragma once

// Lot...: a histogram of each parameter over the session's parts, the bins' limits on that
// parameter drawn on it as vertical lines, its mean and σ and the lot's yield stated with it.
// The lot report draws the same histograms.

#include "session/session.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QCustomPlot;
class QLabel;

namespace gui {

// What one histogram shows.
struct Histogram {
    session::ParameterSummary summary;
    std::vector<double> values;
    std::vector<double> edges;  // bar k spans edges[k] to edges[k + 1]
    std::vector<double> counts; // parts per bar
    struct Limit {
        double at;
        QString label; // "A ≥ 290"
    };
    std::vector<Limit> limits; // the bins' finite limits on this parameter
};

// The histogram of parameter `summary.name` of `values`, with the limits of `bins` on it.
Histogram histogram_of(const session::ParameterSummary& summary, std::vector<double> values,
                       const std::vector<session::Bin>& bins);

// The lot's yield as said beside each histogram: "yield 85.0 % (17 of 20 parts in bins A, B)";
// without bins, that there are none to count it by.
QString yield_text(const session::Summary& summary);

// Draws `h` into `plot` (cleared first): the bars, the limits as dashed vertical lines labelled
// with their bin, and the title with the mean, σ and `yield`.
void draw_histogram(QCustomPlot& plot, const Histogram& h, const QString& yield);

// Every parameter's histogram of `session`'s parts; DatabaseError when it cannot be read.
std::vector<Histogram> lot_histograms(session::Session& session, session::Summary& summary);

class LotView : public QDialog {
public:
    LotView(session::Session& session, QWidget* parent);

    QLabel* heading;                 // parts, bins and yield; or why nothing is shown
    std::vector<QCustomPlot*> plots; // one per parameter, in the order the analysis lists them
    std::vector<Histogram> histograms;
};

} // namespace gui
