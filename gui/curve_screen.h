#pragma once

// A screen that measures curves: it keeps every curve measured since the last Clear, draws them
// all (the one being measured grows as its points arrive), scales new curves by the multipliers
// and exports the store as CSV.

#include "gui/measurement_screen.h"
#include "gui/plot_drawing.h"

#include <QTimer>

#include <functional>

class QCPAxisRect;
class QCPCurve;
class QCustomPlot;

namespace gui {

class PlotToolbar;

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
    QCustomPlot* canvas;
    QCPAxisRect* a;
    PlotToolbar* toolbar;

    // The stored curves, already scaled: curve j is X[j] against Y[j], in the order measured.
    Curves X;
    Curves Y;

    bool hold() const; // keep the stored curves when a new run starts

    // Asks for the CSV file's name; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_csv_file;

    void manage_geometry() override;
    void clear_char();
    void csv_save();

private:
    bool read_more_fields(measure::FormValues& values, QString& why) const override;
    void run_checked() override;
    void run_points(const Points& points) override;
    void run_done(const measure::Result& result) override;
    void run_failed() override;
    void drop_live_curve();

    double x_multiplier_ = 1;
    double y_multiplier_ = 1;
    QCPCurve* live_ = nullptr; // the curve being measured, not yet stored
    QTimer redraw_;            // limits live redraws to about 30 a second
};

} // namespace gui
