#pragma once

// "Calibrate board…": the steps of a board's calibration, measured in the VA socket as
// `vantrel-cli calibrate` measures them — nothing in the socket, the socket shorted, a known
// resistor with its value and tolerance — each added to the board's calibration file (an earlier
// reading of the same step replaced), with what the steps so far work out. Each step measures and
// writes on a thread of its own; closing the dialog stops it. The curve screens apply the board's
// own file to every run once its open and shorted steps are in.

#include "measure/calibration.h"
#include "measure/run.h"
#include "record/calibration.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace gui {

class CalibrationDialog : public QDialog {
public:
    // `request` gives a run on the board (its opener, port and the wait after opening); `board`
    // who the board is; `path` the calibration file (the board's own).
    CalibrationDialog(QWidget* parent, std::function<measure::RunRequest()> request,
                      record::BoardRecord board, const std::string& path);
    ~CalibrationDialog() override; // stops a step being measured and waits for it

    QLabel* board_label;       // the board and its file
    QPushButton* open_button;  // "Measure open socket"
    QPushButton* short_button; // "Measure shorted socket"
    QLineEdit* ohms_in;        // "Resistor [ohm]"
    QLineEdit* tolerance_in;   // "Tolerance [%]"
    QPushButton* resistor_button;
    QLabel* state;           // what is being measured, or how the last step ended
    QPlainTextEdit* summary; // what the steps so far work out

    bool measuring() const { return measuring_; }
    // Waits until the step being measured has ended and its outcome is shown (for tests).
    void finish();

private:
    void measure_step(measure::CalibrationStep step);
    void ended(const std::optional<record::CalibrationFile>& updated, const QString& why);
    void show_file();
    void set_measuring(bool on);

    std::function<measure::RunRequest()> request_;
    record::BoardRecord board_;
    std::string path_;
    record::CalibrationFile file_;
    bool measuring_ = false;
    std::jthread worker_;
};

} // namespace gui
