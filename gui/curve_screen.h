#pragma once

// A screen that measures curves: it keeps every curve measured since the last Clear, draws them
// all (the one being measured grows as its points arrive), shows new curves scaled by the
// multipliers and exports them so as CSV. The store is `model`: each curve as measured, with its
// readings, what made it, its parameters and its comparison; X, Y and labels are views of it.
// Save work, Open work, the results and the comparisons go through it.

#include "gui/measurement_screen.h"
#include "gui/results_view.h"
#include "gui/store_view.h"
#include "plot/curve_plot.h"
#include "plot/plot_toolbar.h"

#include <functional>

class QCPAxisRect;

namespace gui {

class FileWriter;
class ModelExport;
class PanelSplitter;
class References;
class VerdictView;
class WorkFiles;

using plot::curve_colour;
using plot::PlotToolbar;

class CurveScreen : public MeasurementScreen {
public:
    CurveScreen(const measure::Measurement& measurement, QWidget* parent, VantrelGUI* controller);

    QCheckBox* hold_check;
    QLabel* X_multip_label;
    QLineEdit* X_multip_in;
    QLabel* Y_multip_label;
    QLineEdit* Y_multip_in;
    QPushButton* clear;
    QPushButton* export_; // "Export to CSV" (`export` is taken by the language)
    plot::CurvePlot* canvas;
    QCPAxisRect* a;
    PlotToolbar* toolbar;
    ResultsView* results;   // the parameters of the last run's curves, under the status log
    VerdictView* verdict;   // PASS or FAIL against the reference, and the session's count
    PanelSplitter* panel;   // the plot, the log, the verdict and the results, one above the other
    References* references; // "Load reference...", "Remove references", the tolerance, the comparison
    WorkFiles* work;        // "Save work...", "Open work..."
    // "Export model..." of the last run's curves; nullptr where the curves give no model card.
    ModelExport* model_export;
    // Writes the screen's files (CSV, work, model, figure), one at a time, off the GUI thread.
    FileWriter* writer;

    // The store: the curves as measured with what made them, references and comparisons.
    work::Work model;
    // The stored curves as shown, scaled: curve j is X[j] against Y[j], in the order measured.
    CurveValues X;
    CurveValues Y;
    // labels[j] names curve j in the legend; empty, or missing at the end, for none.
    CurveLabels labels;

    bool hold() const; // keep the stored curves when a new run starts
    // The store's index of the last run's first curve; the store's size when no run's curves are
    // stored (opened work).
    std::size_t last_run_first() const { return run_first_; }

    // Asks for the CSV file's name; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_csv_file;

    void manage_geometry() override;
    void end_background() override;
    void clear_char();
    void csv_save();

    // Reference curves to compare with: drawn dashed and grey under the stored curves, named in
    // the legend as references; not stored, not exported, kept by Clear (with the axis labels).
    void add_reference(const std::string& label, const measure::Curve& curve);
    // Many at once, drawn in one pass: {label, curve as shown}.
    void add_references(const std::vector<std::pair<std::string, measure::Curve>>& references);
    void clear_references();

    // Puts curves known only by their values, as shown, in place of the stored curves and draws them.
    void replace_store(Curves new_X, Curves new_Y, Labels new_labels);
    // Draws the store as it now stands after work was opened into it: no run's curves.
    void show_opened();
    // Lists the parameters of every stored curve under the log, as the model has them.
    void show_results();

    // The entry that shows the setting `key` (an own or family field, the averaging or a
    // multiplier); nullptr for none.
    QWidget* setting_input(measure::Key key) const;

private:
    bool read_more_fields(measure::FormValues& values, QString& why) const override;
    void run_checked() override;
    void run_points(const Points& points) override;
    void run_done(const measure::Result& result) override;
    void run_family_curve(const measure::LabelledCurve& curve) override;
    void run_family_done() override;
    void run_failed(measure::RunOutcome outcome) override;
    void run_refused() override;
    void run_starting() override;
    bool busy_elsewhere() const override;
    record::Settings part_settings() const override;
    session::NewPart run_part() const override;
    void part_added(const std::optional<std::string>& bin, const QString& counts) override;
    void run_unlocked() override;
    // Stores the curve with its label, redraws the store and lists its parameters; the curve as
    // shown.
    std::string unique_label(const std::string& label) const;
    measure::Curve store(const measure::Curve& measured, const std::string& label);
    // Draws every stored curve as shown, with its label.
    void draw_store();
    // The comparison lines of the run's curves, after "Done.", and the run's verdict.
    void report_comparisons();
    void show_results_part();
    QString curve_name(std::size_t index) const;
    void report_not_finite(std::size_t hidden);
    QString x_label() const;
    QString y_label() const;

    double x_multiplier_ = 1; // the run's, for its live points
    double y_multiplier_ = 1;
    std::size_t run_first_ = 0; // index in the store of the run's first curve
};

} // namespace gui
