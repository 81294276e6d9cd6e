#pragma once

// The numbers read off the last run's curves: each parameter with its uncertainty and unit, or
// why the curve cannot support it. Hidden until a run has given it something to show, so a
// screen whose curves have no parameters looks as it always did.

#include "analysis/analysis.h"
#include "measure/measurements.h"

#include <QTableWidget>

#include <vector>

namespace gui {

// One line of the view: its cells left to right, the value spanning the rest when it is missing.
QStringList parameter_cells(const analysis::Parameter& parameter);

class ResultsView : public QTableWidget {
public:
    explicit ResultsView(QWidget* parent = nullptr);

    // Appends the parameters of one curve under its name (its label, or "Curve N"), in the
    // curve's colour on the plot. A curve without parameters adds nothing.
    void add_curve(const QString& name, const QColor& colour,
                   const std::vector<analysis::Parameter>& parameters);
    // Empties and hides the view.
    void clear_results();
    // The text of row `row`, cells joined by " | ", for reading back.
    QString row_text(int row) const;
};

} // namespace gui
