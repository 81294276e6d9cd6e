// Calibrate board… in the window: each step measured in the VA socket and added to the board's
// own file, what the steps so far work out, a step refused before the board is touched, and the
// curve screens correcting their runs by the file once its open and shorted steps are in.

#include "support/gui_test.h"

#include "gui/calibration_dialog.h"
#include "gui/sweep_options.h"
#include "measure/calibration.h"
#include "record/calibration.h"
#include "record/settings.h"
#include "sim/sim.h"
#include "work/work.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

namespace gui_testing {
namespace {

using namespace gui;

class CalibrationTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A board whose converters read off: +2 % and +4 codes on A0, -1.5 % and -3 codes on A1.
        for (const auto& [knob, value] : {std::pair{"adc-gain", "0=1.02"},
                                          {"adc-gain", "1=0.985"},
                                          {"adc-offset", "0=4"},
                                          {"adc-offset", "1=-3"}}) {
            sim::set_analogue_knob(faults->analogue, knob, value);
        }
        window->show_frame<VAChar>();
        std::filesystem::remove_all(record::calibrations_folder());
    }
    VAChar& va() { return window->frame<VAChar>(); }

    // Opens the dialog on `port` (the socket holding what the step needs) and measures `step`.
    CalibrationDialog& measure_step(const QString& port, QPushButton* CalibrationDialog::*button) {
        if (va().calibration_dialog) {
            va().calibration_dialog->close();
            QCoreApplication::processEvents();
        }
        choose_port(va(), port);
        va().sweep_panel->calibrate->click();
        CalibrationDialog* dialog = va().calibration_dialog;
        EXPECT_NE(dialog, nullptr);
        (dialog->*button)->click();
        EXPECT_TRUE(dialog->measuring());
        dialog->finish();
        return *dialog;
    }
};

TEST_F(CalibrationTest, EachStepIsAddedToTheBoardsFileAndRunsAreCorrectedOnceOpenAndShortAreIn) {
    const std::string own = record::default_calibration_path(sim::SIMULATED_BOARD_KEY);
    CalibrationDialog& open = measure_step("sim:open", &CalibrationDialog::open_button);
    EXPECT_EQ(open.state->text(), "Step measured and saved.");
    EXPECT_TRUE(open.summary->toPlainText().startsWith("A0: offset "))
        << open.summary->toPlainText().toStdString();
    EXPECT_TRUE(open.summary->toPlainText().contains("Still to measure: short, resistor OHMS"));
    ASSERT_TRUE(std::filesystem::exists(own));

    // Open alone corrects nothing yet, and the run says so once.
    fill_va(va(), "sim:diode", "0", "1500", "100");
    measure_and_wait(va());
    EXPECT_TRUE(log(va()).contains("no open and shorted steps yet")) << log(va()).toStdString();
    EXPECT_FALSE(record::calibration_in(va().model.curves().back().settings));

    CalibrationDialog& shorted = measure_step("sim:short", &CalibrationDialog::short_button);
    EXPECT_TRUE(shorted.summary->toPlainText().contains("A1: offset "));
    // A resistor that is no number is refused before the board is opened.
    const std::size_t links = recorder->links().size();
    shorted.ohms_in->setText("1k");
    shorted.resistor_button->click();
    EXPECT_FALSE(shorted.measuring());
    EXPECT_EQ(shorted.state->text(), "Resistor [ohm]: '1k' is not a number of ohms above 0");
    EXPECT_EQ(recorder->links().size(), links);
    CalibrationDialog& resistor = measure_step("sim:resistor:1000", &CalibrationDialog::resistor_button);
    EXPECT_TRUE(resistor.summary->toPlainText().contains("sense resistance: "));
    EXPECT_TRUE(resistor.summary->toPlainText().contains("All steps measured"));
    const record::CalibrationFile file = record::load_calibration(own);
    EXPECT_EQ(file.steps.size(), 3U);
    resistor.close();

    // The next run on the board is corrected: its curve is the one its readings form with the
    // calibration, and its settings say which was applied.
    va().hold_check->setChecked(false);
    fill_va(va(), "sim:diode", "0", "1500", "100");
    measure_and_wait(va());
    const record::LabelledCurve& run = va().model.curves().back();
    const auto applied = record::calibration_in(run.settings);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->path, own);
    const measure::Curve expected =
        work::calibrated_curve(va().measurement(), record::form_values_of(va().measurement(), run.settings),
                               run.curve, *record::usable_calibration(file));
    EXPECT_EQ(run.curve.x, expected.x);
    ASSERT_FALSE(run.curve.x.empty());
}

// Closing the dialog while a step is measured stops the step; the file keeps what it had.
TEST_F(CalibrationTest, ClosingTheDialogMidStepStopsItAndLeavesTheFile) {
    faults->paced = true; // a sweep that takes the board's real time
    choose_port(va(), "sim:open");
    va().sweep_panel->calibrate->click();
    CalibrationDialog* dialog = va().calibration_dialog;
    ASSERT_NE(dialog, nullptr);
    dialog->open_button->click();
    EXPECT_TRUE(dialog->measuring());
    delete dialog;
    EXPECT_FALSE(std::filesystem::exists(record::default_calibration_path(sim::SIMULATED_BOARD_KEY)));
}

} // namespace
} // namespace gui_testing
