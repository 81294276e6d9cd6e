#pragma once

// What every measurement screen shares: the common controls, the form built from the
// measurement's fields, the status log and the run sequence behind the Measure button.

#include "communication/ports.h"
#include "gui/run_controller.h"
#include "measure/measurements.h"
#include "record/calibration.h"
#include "session/session.h"
#include "work/work.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace gui {

class CalibrationDialog;
class PortList;
class PortSettingsPanel;
class SessionPanel;
class SweepOptionsPanel;
class StatusLog;
class VantrelGUI;

class MeasurementScreen : public QWidget {
public:
    // `log_lines` is the status log's height in text lines.
    MeasurementScreen(const measure::Measurement& measurement, QWidget* parent, VantrelGUI* controller,
                      int log_lines);

    QLabel* title;
    QLabel* port_label;
    PortList* port_in;
    QToolButton* port_settings;     // beside the port list: opens port_panel (also Ctrl+Shift+P)
    PortSettingsPanel* port_panel;  // how the chosen board's port is opened, kept for that board
    SweepOptionsPanel* sweep_panel; // settle, direction and dwell of the next runs
    QToolButton* sweep_settings;    // beside port_settings: opens sweep_panel
    QLabel* clock_label;
    QComboBox* clock;
    QLabel* average_label;
    QLineEdit* average;
    QCheckBox* buff_check;
    QPushButton* measure; // "Measure"; "Stop" while a run is going
    QPushButton* back;
    StatusLog* status;
    QWidget* control_frame;
    QWidget* graph_frame;
    QLabel* progress_label; // what the run is doing: connecting, settling, measuring
    QProgressBar* progress; // points done out of points planned; busy when unknown
    SessionPanel* session;  // the session the runs' parts go into
    // Offered when a family's board went away part-way and is back: measures the curves it did
    // not finish into the same work. Hidden otherwise.
    QPushButton* continue_run;
    QPushButton* cancel; // beside the progress while a file is written: ends its wait

    bool buff() const; // the DAC 0 output buffer flag

    virtual void manage_geometry() = 0;
    // Checks the form and starts the run; the outcome arrives in the status log later.
    void measure_char();
    void update_com();
    // Opens the port settings for the port chosen now.
    void show_port_settings();
    // Opens "Calibrate board" for the board on the port chosen now (Sweep…: Calibrate board…).
    void show_calibration();
    QPointer<CalibrationDialog> calibration_dialog; // while open
    // What continue_run does: the curves of the family whose board went away that it did not finish.
    void measure_remaining();

    bool running() const { return runner_.running(); }
    void stop_and_wait() { runner_.stop_and_wait(); }
    const measure::Measurement& measurement() const { return measurement_; }

    // The label and input made for one of the measurement's own fields.
    QLabel* field_label(measure::Key key) const;
    QWidget* field_input(measure::Key key) const;
    // By the field's stem ("c_resistor"), as the window names its attributes; nullptr for none.
    QWidget* field_input(std::string_view stem) const {
        const auto key = measure::key_named(stem);
        return key ? field_input(*key) : nullptr;
    }

    // Shows in the progress row that something other than a run is going ("opening
    // work.json"), unless a run is showing its own progress there; with `cancel`, the row's
    // Cancel button is shown and calls it.
    void show_busy(const QString& what, std::function<void()> cancel = {});
    void end_busy();
    // Ends what goes on besides a run (a file being written, a fit) as the window closes:
    // nothing may be left waiting.
    virtual void end_background() {}

protected:
    // What a kind of screen adds to the run sequence. A field that does not convert sets `why`
    // (see refusal) and returns false.
    virtual bool read_more_fields(measure::FormValues&, QString& /*why*/) const { return true; }
    virtual void run_checked() {}
    virtual void run_points(const Points&) {}
    virtual void run_done(const measure::Result& result) = 0;
    // A family of several curves: each curve as soon as it is finished, then the end of a family
    // that ran to its last curve.
    virtual void run_family_curve(const measure::LabelledCurve&) {}
    virtual void run_family_done() {}
    virtual void run_failed(measure::RunOutcome) {}
    // A run that never reached the board's check: the form was invalid, or the port or the board
    // refused.
    virtual void run_refused() {}
    // Measure pressed with a valid form: the run goes to the board.
    virtual void run_starting() {}
    // The run's locks were just lifted: a widget that something else still holds is locked again.
    virtual void run_unlocked() {}
    // Something else is writing what a run would write (work being opened): no run may start.
    virtual bool busy_elsewhere() const { return false; }
    // What the run adds to a session: its settings as the session compares them, and the part
    // (a single value here; a curve screen's run's curves).
    virtual record::Settings part_settings() const;
    virtual session::NewPart run_part() const;
    // A part was added to the session, in `bin` (none without bins); `counts` of every bin.
    virtual void part_added(const std::optional<std::string>& /*bin*/, const QString& /*counts*/) {}

    // The form as read when Measure was last pressed.
    const measure::FormValues& form_values() const { return values_; }
    // Whether the run going or last run measures a family of more than one curve, or the rest of
    // a family.
    bool family_run() const { return stepped_.size() > 1 || continuing_; }
    // Whether the run going or last run measures its curve up and then down: two curves, handed
    // over as a family's are.
    bool both_directions() const { return both_directions_; }
    bool curves_run() const { return family_run() || both_directions_; }
    // Whether the run going measures the rest of a family whose board went away: its curves join
    // those already stored, Hold or not.
    bool continuing() const { return continuing_; }
    // How the run going or last run measures, as its curves keep it.
    work::RunSettings run_settings() const;

    // Shown as the progress until the first point arrives (a settling pause, a current search).
    void set_waiting_text(const QString& text) { waiting_text_ = text; }

    // Places the title, the port, the own fields, the clock divider and the averaging from
    // `row` on; returns the next free row.
    int place_fields(QGridLayout* form, int row);
    // Places the progress row from `row` on and keeps the form at the panel's top left.
    void close_form(QGridLayout* form, int row);
    // The form beside the plot's column (`graph_frame`) in the screen's grid; the form scrolls
    // where it is the taller.
    QGridLayout* place_columns();
    // Widgets that stay disabled while a run is going.
    void lock_during_run(std::initializer_list<QWidget*> widgets);
    void report(const QString& text, const QString& tag = {});
    // Why the text typed beside `label` was refused, in the command line's words:
    // "Start voltage [mV]: '1.5' is not a whole number".
    static QString refusal(const QLabel* label, const QString& text, measure::FieldKind kind);

    template <class Input> void bind(measure::Key key, QLabel*& label, Input*& input) {
        label = field_label(key);
        input = static_cast<Input*>(field_input(key));
    }

    VantrelGUI* controller_;

private:
    struct Field {
        const measure::FieldInfo* info;
        QLabel* label;
        QWidget* input;
    };
    std::optional<measure::FormValues> read_form(QString& why, std::vector<double>& stepped) const;
    // Converts `fields` into `values`. The family's stepped field may hold a list or a range:
    // its values go to `stepped`, the first of them to `values`.
    bool read_fields(const std::vector<Field>& fields, measure::FormValues& values, QString& why,
                     std::vector<double>& stepped) const;
    // The count and the step are not read while the stepped field holds a list of its own.
    void enable_family_fields();
    QString broken(const measure::Rule& rule) const; // "<label>: <typed> breaks the rule <text>"
    measure::Job job(const measure::FormValues& values);
    QString typed(measure::Key key) const; // the text of an own field or the averaging
    void set_running(bool on);
    void order_for_keyboard(QGridLayout* form);
    void show_progress(int done);
    void start_run();
    void finish(const measure::RunResult& result);
    void add_part();
    // The second line of a run that did not end well: why, and what to do.
    QString why_it_ended(const measure::RunResult& result) const;
    // After a run lost its board: where the board is now, and what is left to measure.
    void watch_lost_board(const measure::RunResult& result);
    void look_for_lost_board();
    void offer_remaining();
    void forget_lost_run();
    void choose_port(const QString& name);

    const measure::Measurement& measurement_;
    std::vector<Field> fields_;
    std::vector<Field> family_fields_; // the count and the step, below the averaging
    std::vector<double> stepped_;      // the stepped values of the run going or last run
    bool both_directions_ = false;     // the run going or last run sweeps up, then down
    std::vector<QWidget*> locked_;
    RunController runner_;
    measure::FormValues values_;
    std::shared_ptr<std::optional<measure::Result>> result_;
    QString waiting_text_;
    std::string port_;                  // the port of the run going or last run
    communication::PortInfo port_info_; // what the system told about it when the run started
    std::string run_date_;              // when it started, UTC
    QElapsedTimer started_;             // since the run started
    int planned_ = 0;
    int done_ = 0;

    // A family's curves: all its stepped values, the first of them the run going or last run
    // measures (past 0 when it measures the rest of a family), and how many it handed over.
    std::vector<double> family_values_;
    std::size_t family_offset_ = 0;
    std::size_t family_curves_ = 0;
    bool continuing_ = false;
    struct LostRun {
        communication::BoardIdentity board;
        std::vector<double> remaining; // the family's values not measured
        std::size_t first = 0;         // the index of the first of them in the family
    };
    std::optional<LostRun> lost_;
    QTimer* board_watch_;
    std::string panel_board_; // the board the port settings shown are kept for
    // The board on `port` as its calibration file knows it (the simulated ports are one board).
    record::BoardRecord board_record(const std::string& port) const;
    // The board's own calibration, applied to the run about to start; said once a board when it
    // has none (to a user who calibrates) or it is old.
    std::optional<record::AppliedCalibration> run_calibration();
    std::optional<record::AppliedCalibration> calibration_; // of the run going or last run
    std::set<std::string> calibration_told_;                // boards whose calibration was remarked on
    std::function<void()> cancel_;                          // what Cancel ends
};

} // namespace gui
