/*
 * Runs the calibration steps from a dialog, one at a time. A button checks its input on the GUI
 * thread and starts a worker, which sweeps, works out the result on its own copy of the
 * calibration and writes the file. The worker then posts the outcome back, and only there are the
 * dialog's copy and its labels changed. The measuring flag stays set from the start of a step
 * until that outcome is handled, so steps do not overlap.
 */
#include "gui/calibration_dialog.h"

#include "files/output_file.h"
#include "files/text.h"
#include "work/work.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <filesystem>

namespace gui {
namespace {

QString text_of(const std::string& text) {
    return QString::fromStdString(files::printable(text));
}

// The whole trimmed text must be one finite number, with a point whatever the locale. "1e3" gives
// 1000; "1k", "1,5" and "+5" are refused, and so is "inf", which from_chars itself would accept.
std::optional<double> number_in(const QLineEdit* field) {
    const std::string text = field->text().trimmed().toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// What the step's sweep found, or why it ended without readings.
QString failure_of(const measure::RunResult& result) {
    // Outcome messages are worded per measurement; the steps are measured in the VA socket, so
    // they take that one's wording.
    const measure::Measurement& va = *measure::find_measurement("va");
    QString text =
        QString::fromStdString(std::string(measure::outcome_message(result.outcome, va))).trimmed();
    if (!result.detail.empty()) {
        text += " (" + text_of(result.detail) + ")";
    }
    return text;
}

} // namespace

CalibrationDialog::CalibrationDialog(QWidget* parent, std::function<measure::RunRequest()> request,
                                     record::BoardRecord board, const std::string& path)
    : QDialog(parent)
    , board_label(new QLabel(this))
    , open_button(new QPushButton("Measure open socket", this))
    , short_button(new QPushButton("Measure shorted socket", this))
    , ohms_in(new QLineEdit("1000", this))
    , tolerance_in(new QLineEdit(QString::number(record::DEFAULT_TOLERANCE_PERCENT), this))
    , resistor_button(new QPushButton("Measure resistor", this))
    , state(new QLabel(this))
    , summary(new QPlainTextEdit(this))
    , request_(std::move(request))
    , board_(std::move(board))
    , path_(path) {
    setWindowTitle("Calibrate board");
    setMinimumWidth(480); // the summary's lines whole
    board_label->setWordWrap(true);
    board_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    state->setWordWrap(true);
    summary->setReadOnly(true);
    summary->setMinimumHeight(110);
    open_button->setToolTip("Nothing in the VA socket: where each converter reads with no current");
    short_button->setToolTip("The VA socket shorted with a wire: A1 against A0");
    resistor_button->setToolTip("A resistor of known value in the VA socket: the sense resistance the "
                                "circuit really has");
    ohms_in->setToolTip("The resistor's value as its maker states it, or as a meter read it");
    tolerance_in->setToolTip("Its tolerance: it joins the sense resistance's uncertainty");

    auto* steps = new QFormLayout;
    steps->addRow("1. Socket open", open_button);
    steps->addRow("2. Socket shorted", short_button);
    steps->addRow("3. Resistor [ohm]", ohms_in);
    steps->addRow("    Tolerance [%]", tolerance_in);
    steps->addRow("", resistor_button);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(board_label);
    layout->addLayout(steps);
    layout->addWidget(state);
    layout->addWidget(summary);
    layout->addWidget(buttons);

    connect(open_button, &QPushButton::clicked, this,
            [this] { measure_step(measure::CalibrationStep::open); });
    connect(short_button, &QPushButton::clicked, this,
            [this] { measure_step(measure::CalibrationStep::shorted); });
    connect(resistor_button, &QPushButton::clicked, this,
            [this] { measure_step(measure::CalibrationStep::resistor); });

    std::error_code ec;
    // With the error code, a path that cannot be looked up counts as no file instead of throwing
    // out of the constructor.
    if (!path_.empty() && std::filesystem::exists(path_, ec)) {
        try {
            file_ = record::load_calibration(path_);
        } catch (const std::exception& error) {
            state->setText("The file cannot be read (" + text_of(error.what()) +
                           "); a step measured now starts it anew.");
            file_ = {};
        }
    }
    // No file, or one that could not be read, leaves the key empty; the board then has to be
    // filled in before a step is saved. A file that names its board keeps its own record.
    if (file_.board.key.empty()) {
        file_.board = board_;
    }
    show_file();
}

// The worker posts to this object, so it must have ended before the QObject base is destroyed. An
// outcome posted during the join is dropped with the object: ended() does not run, though the file
// may already be written.
CalibrationDialog::~CalibrationDialog() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void CalibrationDialog::show_file() {
    board_label->setText(
        "Board " + text_of(board_.key) + "; its calibration: " + text_of(path_) +
        (file_.date.empty() ? QString(" (not made yet)") : " (last step " + text_of(file_.date) + ")"));
    // A summary that cannot be worked out shows its reason in the summary's place, so an
    // incomplete calibration does not stop the dialog from opening.
    try {
        summary->setPlainText(QString::fromStdString(work::calibration_summary(file_)));
    } catch (const std::exception& error) {
        summary->setPlainText(text_of(error.what()));
    }
}

void CalibrationDialog::set_measuring(bool on) {
    measuring_ = on;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{open_button, short_button, resistor_button, ohms_in, tolerance_in}) {
        widget->setEnabled(!on);
    }
}

void CalibrationDialog::measure_step(measure::CalibrationStep step) {
    // Assigning to worker_ while a step runs would stop that step and block the window until it
    // had ended.
    if (measuring_) {
        return;
    }
    if (path_.empty()) {
        state->setText("Neither XDG_DATA_HOME nor HOME says where the calibrations live.");
        return;
    }
    record::CalibrationStepRecord measured;
    measured.step = step;
    // The other steps leave the resistor's fields at their defaults. Both inputs are checked
    // before anything is locked, so a refusal leaves the form ready to correct.
    if (step == measure::CalibrationStep::resistor) {
        const auto ohms = number_in(ohms_in);
        const auto tolerance = number_in(tolerance_in);
        if (!ohms || !(*ohms > 0)) {
            state->setText("Resistor [ohm]: '" + ohms_in->text() + "' is not a number of ohms above 0");
            return;
        }
        // 0 is allowed, 100 is not: 1000 ohm within 100 % would reach down to 0 ohm.
        if (!tolerance || *tolerance < 0 || *tolerance >= 100) {
            state->setText("Tolerance [%]: '" + tolerance_in->text() +
                           "' is not a percentage from 0 to below 100");
            return;
        }
        measured.ohms = *ohms;
        measured.tolerance_percent = *tolerance;
    }
    state->setText("Measuring the step " + QString::fromStdString(std::string(measure::step_name(step))) +
                   "…");
    set_measuring(true);
    // The request is made here, on the GUI thread, before the worker exists. Its own settings are
    // dropped so that nothing set for another run shapes the calibration; only the default
    // averaging is put back.
    measure::RunRequest request = request_();
    request.settings = {};
    request.settings.average = measure::DEFAULT_AVERAGE;
    // The sweep, the working out and the write, all on the worker; only the outcome comes back.
    worker_ = std::jthread([this, request = std::move(request), measured, file = file_,
                            path = path_](const std::stop_token& stop) mutable {
        measure::RunRequest run = std::move(request);
        // The job fills the worker's own record by reference; that record belongs to the closure
        // and so outlives the run.
        run.job = [&measured](communication::SerialLink& ser, const measure::Pause&) {
            measured.readings = measure::calibration_sweep(ser);
        };
        std::optional<record::CalibrationFile> updated;
        QString why;
        const measure::RunResult result = measure::run_measurement(run, stop);
        if (result.outcome != measure::RunOutcome::Done) {
            why = failure_of(result);
        } else {
            measured.date = record::utc_now();
            record::add_step(file, measured);
            try {
                // Working out comes before the write, so a step that cannot be worked out throws
                // while the old file is still in place.
                record::work_out(file);
                std::error_code ec;
                // The error code goes unread: a bare file name has no folder to make, and the
                // write below decides whether the path can be used.
                std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
                if (const auto error =
                        files::write_output_file(path, record::write_calibration(file), stop)) {
                    why = "Could not save the file! (" + text_of(path) + ": " + text_of(*error) + ")";
                } else {
                    // Set only after the write succeeded, so the dialog does not show a step that
                    // was not saved.
                    updated = file;
                }
            } catch (const std::invalid_argument& error) {
                why = "The calibration step failed! (" + text_of(error.what()) + "; the file is unchanged)";
            } catch (const std::exception& error) {
                why = "Could not save the file! (" + text_of(error.what()) + ")";
            }
        }
        // Queued, so ended() runs on the dialog's thread with its own copies of the outcome. This
        // is the worker's last act, which keeps the join in ended() short.
        QMetaObject::invokeMethod(
            this, [this, updated, why] { ended(updated, why); }, Qt::QueuedConnection);
    });
}

void CalibrationDialog::ended(const std::optional<record::CalibrationFile>& updated, const QString& why) {
    // finish() may have joined already, and joining twice would throw.
    if (worker_.joinable()) {
        worker_.join();
    }
    set_measuring(false);
    if (updated) {
        file_ = *updated;
        state->setText("Step measured and saved.");
    } else {
        state->setText(why);
    }
    // Shown after a failure too: file_ is then unchanged, and the summary still tells what the
    // earlier steps give.
    show_file();
}

void CalibrationDialog::finish() {
    // No stop is requested, so the step runs to its own end. Once the join returns, the outcome is
    // in the queue; sending this object's posted calls runs ended(), which clears the flag and
    // ends the loop without an event loop. Call it on the dialog's thread.
    while (measuring_) {
        if (worker_.joinable()) {
            worker_.join();
        }
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

} // namespace gui
