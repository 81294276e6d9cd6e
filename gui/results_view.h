#pragma once

// The numbers read off the last run's curves: each parameter with its uncertainty and unit, or
// why the curve cannot support it. Hidden until a run has given it something to show, so a
// screen whose curves have no parameters looks as it always did. Notes wrap and are shown whole;
// the list grows with the window and keeps the newest curve in view.

#include "analysis/analysis.h"
#include "measure/measurements.h"

#include <QTableWidget>

#include <utility>
#include <vector>

namespace gui {

// One line of the view: its cells left to right, the value spanning the rest when it is missing.
// Numbers in the notes are plain ("at 1710 mV", never "at 1.71e+03 mV").
QStringList parameter_cells(const analysis::Parameter& parameter);

// `text` with every number written with a power of ten ("1.71e+03", "2.5e-05") written out
// plainly with the same digits ("1710", "0.000025").
QString plain_numbers(const QString& text);

// A value that shares a power of ten with its uncertainty, "(2.43 ± 0.39)e-09" A, in the unit
// with the prefix that power calls for: "2.43 ± 0.39", "nA". Anything else as it stands.
std::pair<QString, QString> plain_value(const QString& value, const QString& unit);

class ResultsView : public QTableWidget {
public:
    explicit ResultsView(QWidget* parent = nullptr);

    // Appends the parameters of one curve under its name (its label, or "Curve N"), in the
    // curve's colour on the plot, and scrolls to them. A curve without parameters adds nothing.
    void add_curve(const QString& name, const QColor& colour,
                   const std::vector<analysis::Parameter>& parameters);
    // The same for many curves at once, the columns and rows sized once for all of them.
    struct Curve {
        QString name;
        QColor colour;
        std::vector<analysis::Parameter> parameters;
    };
    void add_curves(const std::vector<Curve>& curves);
    // The most curves whose parameters are listed at once.
    static constexpr std::size_t MOST_CURVES = 500;
    // A first row saying that the parameters of the first `unlisted` of `count` curves are not
    // listed.
    void note_unlisted(std::size_t unlisted, std::size_t count);
    // Empties the view; the screen hides it.
    void clear_results();
    bool empty() const { return rowCount() == 0; }
    // Shows the newest curve's rows (again, after the view was resized or shown).
    void scroll_to_newest();
    // The text of row `row`, cells joined by " | ", for reading back.
    QString row_text(int row) const;

    QSize sizeHint() const override;        // the header and six rows
    QSize minimumSizeHint() const override; // the header and two rows

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rows_height(int rows) const;

    int newest_ = 0; // the first row of the newest curve
};

} // namespace gui
