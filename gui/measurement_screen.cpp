#include "gui/measurement_screen.h"

#include "communication/commands.h"
#include "files/text.h"
#include "gui/calibration_dialog.h"
#include "gui/family_fields.h"
#include "gui/form_column.h"
#include "gui/port_list.h"
#include "gui/port_settings.h"
#include "gui/session_panel.h"
#include "gui/start.h"
#include "gui/status_log.h"
#include "gui/sweep_options.h"
#include "gui/vantrel_gui.h"
#include "measure/sweep_link.h"
#include "session/part.h"
#include "sim/sim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace gui {
namespace {

QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* centred_label(std::string_view text, QWidget* parent) {
    auto* label = new QLabel(text_of(text), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* make_input(const measure::FieldInfo& info, QWidget* parent) {
    if (info.kind != measure::FieldKind::Choice) {
        return new QLineEdit(parent);
    }
    auto* list = new QComboBox(parent);
    for (std::string_view choice : info.choices) {
        list->addItem(text_of(choice));
    }
    list->setCurrentIndex(info.default_choice);
    return list;
}

// Characters a port list shows: 16, or more for a longer name in `names`.
int longest_port_name(const std::vector<std::string>& names) {
    qsizetype longest = 16;
    for (const std::string& name : names) {
        longest = std::max(longest, QString::fromStdString(name).size() + 1);
    }
    return static_cast<int>(longest);
}

// How often a board that went away is looked for.
constexpr int LOOK_FOR_BOARD_MS = 500;
// Between the form's rows, in pixels.
constexpr int FORM_ROW_SPACING = 3;

// "curves 4–5", "curve 5": the family's curves from index `first`, `count` of them, counted from 1.
QString curves_named(std::size_t first, std::size_t count) {
    if (count == 1) {
        return QString("curve %1").arg(first + 1);
    }
    return QString("curves %1–%2").arg(first + 1).arg(first + count);
}

} // namespace

MeasurementScreen::MeasurementScreen(const measure::Measurement& measurement, QWidget* parent,
                                     VantrelGUI* controller, int log_lines)
    : QWidget(parent)
    , status(new StatusLog(80, log_lines))
    , control_frame(new QWidget(this))
    , graph_frame(new QWidget(this))
    , controller_(controller)
    , measurement_(measurement) {
    QTextCharFormat warning;
    warning.setForeground(Qt::red);
    status->add_tag("warning", warning);
    if (measurement.kind != measure::ResultKind::Curve) {
        QTextCharFormat meas;
        meas.setFont(QFont("Courier", 10, QFont::Bold));
        status->add_tag("meas", meas);
    }

    QWidget* form = control_frame;
    title = new QLabel(text_of(measurement.title), form);
    title->setFont(QFont("Arial", 14, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    port_label = centred_label("Port name (e.g. COM3, /dev/tty2)", form);
    port_in = new PortList(form);
    port_in->before_open = [this] { update_com(); };
    port_settings = new QToolButton(form);
    port_settings->setText("…");
    port_settings->setToolTip(
        "Port settings: the wait after opening and DTR, kept for each board (Ctrl+Shift+P)");
    // Out of the Tab order, which runs down the form's fields; the shortcut reaches it.
    port_settings->setFocusPolicy(Qt::ClickFocus);
    port_panel = new PortSettingsPanel(this);
    port_panel->on_changed = [this](const PortSettings& settings) {
        controller_->links().boards->remember(panel_board_, settings);
    };
    sweep_panel = new SweepOptionsPanel(this);
    sweep_settings = sweep_options_button(form, this, sweep_panel);
    sweep_panel->on_calibrate = [this] { show_calibration(); };
    connect(port_settings, &QToolButton::clicked, this, [this] { show_port_settings(); });
    auto* port_shortcut = new QShortcut(QKeySequence("Ctrl+Shift+P"), this);
    port_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(port_shortcut, &QShortcut::activated, this, [this] {
        if (port_settings->isEnabled()) {
            show_port_settings();
        }
    });
    // As wide as the longest name known without asking the system (which takes long enough to
    // slow the start when eight lists ask); a longer name the system lists widens it on opening.
    port_in->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port_in->setMinimumContentsLength(longest_port_name(controller->links().fixed_names));
    for (const measure::FieldInfo& info : measurement.fields) {
        fields_.push_back({&info, centred_label(info.label, form), make_input(info, form)});
    }
    clock_label = centred_label("ADC clock divider", form);
    clock = new QComboBox(form);
    for (int divider : communication::PRESCALER_DIVIDERS) {
        clock->addItem(QString::number(divider));
    }
    clock->setCurrentIndex(measure::DEFAULT_PRESCALER_INDEX);
    average_label = centred_label(measure::AVERAGE_FIELD.label, form);
    average = new QLineEdit(text_of(measure::AVERAGE_FIELD.default_text), form);
    // Below the board's settings: how many curves, and the stepped field's step between them.
    for (const auto& [info, text] : family_fields(measurement)) {
        family_fields_.push_back({info, centred_label(info->label, form), new QLineEdit(text, form)});
    }
    buff_check = new QCheckBox("DAC_OUT1 output buffer enable", form);
    buff_check->setChecked(measure::DEFAULT_BUFFER);
    measure = new QPushButton("Measure", form);
    back = new QPushButton("Back", form);
    progress_label = new QLabel(form);
    progress = new QProgressBar(form);
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setFormat("%v / %m");
    // Shown only while a run is going; its row keeps its height so the window does not jump.
    QSizePolicy keep_space = progress->sizePolicy();
    keep_space.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keep_space);
    progress->hide();
    continue_run = new QPushButton(form);
    continue_run->hide();
    connect(continue_run, &QPushButton::clicked, this, [this] { measure_remaining(); });
    board_watch_ = new QTimer(this);
    board_watch_->setInterval(LOOK_FOR_BOARD_MS);
    connect(board_watch_, &QTimer::timeout, this, [this] { look_for_lost_board(); });
    cancel = new QPushButton("Cancel", form);
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (cancel_) {
            cancel_();
        }
    });
    session = new SessionPanel(form);
    session->report = [this](const QString& text, const QString& tag) { report(text, tag); };
    session->on_added = [this](const std::optional<std::string>& bin, const QString& counts) {
        part_added(bin, counts);
    };

    lock_during_run(
        {port_in, port_settings, sweep_settings, clock, average, buff_check, back, continue_run, session});
    for (const auto* group : {&fields_, &family_fields_}) {
        for (const Field& field : *group) {
            lock_during_run({field.input});
        }
    }
    if (measurement.family) {
        auto* stepped = static_cast<QLineEdit*>(field_input(measurement.family->stepped));
        stepped->setToolTip("One value; or a list, 0.01, 0.02, 0.05, or a range START:STOP:STEP, one curve "
                            "for each value (the count and the step are then not used)");
        connect(stepped, &QLineEdit::textChanged, this, [this] { enable_family_fields(); });
    }

    connect(measure, &QPushButton::clicked, this, [this] {
        if (!running()) {
            measure_char();
        } else if (started_.elapsed() >= QApplication::doubleClickInterval()) {
            // The second click of a double click on Measure lands on Stop; a click that quick
            // came before the user could see the run start, so it does not end it.
            runner_.request_stop();
        }
    });
    connect(back, &QPushButton::clicked, this, [this] { controller_->show_frame(typeid(Start)); });

    runner_.on_waiting = [this] { progress_label->setText("waiting for the board to start"); };
    runner_.on_checked = [this] {
        report("Measuring...\n");
        if (!waiting_text_.isEmpty()) {
            progress_label->setText(waiting_text_);
        } else {
            progress_label->setText("measuring");
            show_progress(0);
        }
        run_checked();
    };
    runner_.on_points = [this](const Points& points) {
        progress_label->setText("measuring");
        show_progress(done_ + static_cast<int>(points.size()));
        run_points(points);
    };
    runner_.on_finished = [this](const measure::RunResult& result) { finish(result); };
}

bool MeasurementScreen::buff() const {
    return buff_check->isChecked();
}

QLabel* MeasurementScreen::field_label(measure::Key key) const {
    for (const auto* group : {&fields_, &family_fields_}) {
        for (const Field& field : *group) {
            if (field.info->key == key) {
                return field.label;
            }
        }
    }
    return nullptr;
}

QWidget* MeasurementScreen::field_input(measure::Key key) const {
    for (const auto* group : {&fields_, &family_fields_}) {
        for (const Field& field : *group) {
            if (field.info->key == key) {
                return field.input;
            }
        }
    }
    return nullptr;
}

void MeasurementScreen::enable_family_fields() {
    if (!measurement_.family || running()) {
        return;
    }
    const auto* stepped = static_cast<const QLineEdit*>(field_input(measurement_.family->stepped));
    const bool listed = lists_values(stepped->text());
    for (const Field& field : family_fields_) {
        field.input->setEnabled(!listed);
    }
}

void MeasurementScreen::show_busy(const QString& what, std::function<void()> on_cancel) {
    cancel_ = std::move(on_cancel);
    cancel->setVisible(static_cast<bool>(cancel_));
    if (running()) {
        return;
    }
    progress_label->setText(what);
    progress->setRange(0, 0);
    progress->show();
}

void MeasurementScreen::end_busy() {
    cancel_ = nullptr;
    cancel->hide();
    if (running()) {
        return;
    }
    progress_label->clear();
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->hide();
}

void MeasurementScreen::update_com() {
    port_in->clear();
    const LinkFactory& links = controller_->links();
    const std::vector<std::string> names = links.ports ? links.ports() : std::vector<std::string>{};
    for (const std::string& name : names) {
        port_in->addItem(QString::fromStdString(name));
    }
    if (links.describe && !names.empty()) {
        const std::vector<communication::PortInfo> infos = links.describe(names);
        for (std::size_t i = 0; i < infos.size() && i < names.size(); ++i) {
            port_in->set_description(static_cast<int>(i), port_description(infos[i]));
        }
    }
    port_in->setMinimumContentsLength(std::max(port_in->minimumContentsLength(), longest_port_name(names)));
    port_in->setCurrentIndex(-1);
}

// Converts the fields in form order: the own fields, the averaging, the family's count and
// step, then whatever the kind of screen adds; only then come the range rules, the first curve's
// before the family's. The first refusal is the one explained.
std::optional<measure::FormValues> MeasurementScreen::read_form(QString& why,
                                                                std::vector<double>& stepped) const {
    measure::FormValues values;
    stepped.clear();
    if (!read_fields(fields_, values, why, stepped)) {
        return std::nullopt;
    }
    const auto averaging = measure::parse_integer(average->text().toStdString());
    if (!averaging) {
        why = refusal(average_label, average->text(), measure::FieldKind::Integer);
        return std::nullopt;
    }
    values.set(measure::AVERAGE_KEY, static_cast<double>(*averaging));
    // A list typed in the stepped field is the family; the count and the step are not read.
    const bool listed = stepped.size() > 1;
    std::vector<double> unused;
    if ((!listed && !read_fields(family_fields_, values, why, unused)) || !read_more_fields(values, why)) {
        return std::nullopt;
    }
    if (const measure::Rule* rule = measure::first_broken_rule(measurement_.rules, values)) {
        why = broken(*rule);
        return std::nullopt;
    }
    if (const auto& family = measurement_.family) {
        if (!listed) {
            stepped = measure::family_values(*family, values);
        }
        why = family_refusal(measurement_, values, {stepped, listed}, field_label(family->stepped)->text(),
                             field_label(family->increment.key)->text(),
                             [this](const measure::Rule& rule) { return broken(rule); });
        if (!why.isEmpty()) {
            return std::nullopt;
        }
    }
    return values;
}

namespace {

// An item of a stepped list that does not convert.
struct RefusedItem {
    std::string text;
};

} // namespace

bool MeasurementScreen::read_fields(const std::vector<Field>& fields, measure::FormValues& values,
                                    QString& why, std::vector<double>& stepped) const {
    for (const Field& field : fields) {
        if (field.info->kind == measure::FieldKind::Choice) {
            values.set(field.info->key, static_cast<QComboBox*>(field.input)->currentIndex());
            continue;
        }
        const QString text = static_cast<QLineEdit*>(field.input)->text();
        if (measurement_.family && field.info->key == measurement_.family->stepped) {
            if (const QString hint = decimal_comma_hint(text); !hint.isEmpty()) {
                why = field.label->text() + ": " + hint;
                return false;
            }
            // One value reads as any field's; a list or a range as the command line reads it.
            try {
                stepped = measure::parse_stepped(text.toStdString(), [&field](const std::string& item) {
                    const auto value = measure::parse_field(*field.info, item);
                    if (!value) {
                        throw RefusedItem{item};
                    }
                    return *value;
                });
            } catch (const RefusedItem& item) {
                const QString shown = QString::fromStdString(item.text);
                why = refusal(field.label, lists_values(text) ? shown.trimmed() : shown, field.info->kind);
                return false;
            } catch (const measure::SteppedTextError& error) {
                why = field.label->text() + ": '" + text + "' " + error.what();
                return false;
            }
            values.set(field.info->key, stepped.front());
            continue;
        }
        const auto value = measure::parse_field(*field.info, text.toStdString());
        if (!value) {
            why = refusal(field.label, text, field.info->kind);
            return false;
        }
        values.set(field.info->key, *value);
    }
    return true;
}

QString MeasurementScreen::broken(const measure::Rule& rule) const {
    const QLabel* label = rule.field == measure::AVERAGE_KEY ? average_label : field_label(rule.field);
    return (label ? label->text() : text_of(measure::stem(rule.field))) + ": " + typed(rule.field).trimmed() +
           " breaks the rule " + text_of(rule.text);
}

QString MeasurementScreen::typed(measure::Key key) const {
    if (key == measure::AVERAGE_KEY) {
        return average->text();
    }
    const auto* line = qobject_cast<const QLineEdit*>(field_input(key));
    return line ? line->text() : QString();
}

QString MeasurementScreen::refusal(const QLabel* label, const QString& text, measure::FieldKind kind) {
    const QString takes = QString::fromStdString(measure::what_it_takes({measure::Key::start, "", kind, ""}));
    if (text.trimmed().isEmpty()) {
        return label->text() + " is empty; it takes " + takes;
    }
    return label->text() + ": '" + text + "' is not " + takes;
}

void MeasurementScreen::measure_char() {
    // Enter in a field comes here too, greyed Measure button or not.
    if (running() || busy_elsewhere()) {
        return;
    }
    QString why;
    std::vector<double> stepped;
    const std::optional<measure::FormValues> values = read_form(why, stepped);
    if (!values) {
        report(text_of(measure::INVALID_INPUT_MESSAGE), "warning");
        report(why + "\n", "warning");
        run_refused();
        return;
    }
    // Up and down is one curve swept twice: a family or a single value has no such curve.
    const bool both = sweep_panel->options().direction == measure::Direction::both;
    if (both && (measurement_.kind != measure::ResultKind::Curve || stepped.size() > 1)) {
        report(text_of(measure::INVALID_INPUT_MESSAGE), "warning");
        report(measurement_.kind != measure::ResultKind::Curve
                   ? QString("Direction both sweeps a curve up and down; this measurement measures a single "
                             "value (Sweep…: choose up)\n")
                   : QString("Direction both sweeps one curve up and down; the form asks for a family of %1 "
                             "curves (measure one, or choose up or down under Sweep…)\n")
                         .arg(stepped.size()),
               "warning");
        run_refused();
        return;
    }
    values_ = *values;
    stepped_ = std::move(stepped);
    both_directions_ = both;
    // A part that does not belong in the session is not measured.
    port_ = port_in->currentText().toStdString();
    if (const auto why = session->refusal(measurement_.id, part_settings())) {
        report(text_of(measure::INVALID_INPUT_MESSAGE), "warning");
        report(*why + "\n", "warning");
        run_refused();
        return;
    }
    family_values_ = stepped_;
    family_offset_ = 0;
    continuing_ = false;
    start_run();
}

// The rest of a family whose board went away: the same form, from the first curve not finished,
// on the port the board is on now.
void MeasurementScreen::measure_remaining() {
    if (running() || busy_elsewhere() || !lost_ || lost_->remaining.empty()) {
        return;
    }
    stepped_ = lost_->remaining;
    family_offset_ = lost_->first;
    continuing_ = true;
    both_directions_ = false;
    start_run();
}

void MeasurementScreen::start_run() {
    forget_lost_run();
    planned_ = family_run()       ? measure::family_planned_points(measurement_, values_, stepped_)
               : both_directions_ ? 2 * measurement_.planned_points(values_)
                                  : measurement_.planned_points(values_);
    result_ = std::make_shared<std::optional<measure::Result>>();
    family_curves_ = 0;

    const LinkFactory& links = controller_->links();
    measure::RunRequest request;
    request.port = port_ = port_in->currentText().toStdString();
    port_info_ = describe_port(links, port_);
    // The board on this port is opened as it was set to be, whatever name it has now.
    const PortSettings opening =
        links.boards->settings_for(communication::board_key(communication::identity_of(port_info_)));
    request.open = opener_for(links, opening.opening());
    request.open_wait = opening.open_wait;
    run_date_ = record::utc_now();
    calibration_ = run_calibration();
    request.settings = {clock->currentIndex(), buff(), values_.integer(measure::AVERAGE_KEY),
                        sweep_panel->options()};
    request.job = job(values_);
    set_running(true);
    run_starting();
    runner_.start(std::move(request));
}

// One curve (or one value) is the measurement's own run, as it always was. A family measures its
// curves back to back and hands each one over as soon as it is finished, in order with its points.
measure::Job MeasurementScreen::job(const measure::FormValues& values) {
    if (both_directions_ && !family_run()) {
        // Up, then down as a second curve labelled so, each handed over as it finishes.
        return [this, run = measurement_.run, values,
                sink = runner_.point_sink()](communication::SerialLink& ser, const measure::Pause& pause) {
            measure::for_each_direction(ser, [&](measure::Direction direction) {
                measure::Result swept = run(ser, values, sink, pause);
                measure::LabelledCurve curve{std::move(std::get<measure::Curve>(swept)),
                                             std::string(measure::direction_name(direction))};
                runner_.post([this, curve = std::move(curve)] {
                    ++family_curves_;
                    run_family_curve(curve);
                });
            });
        };
    }
    if (!family_run()) {
        return [run = measurement_.run, values, sink = runner_.point_sink(),
                result = result_](communication::SerialLink& ser, const measure::Pause& pause) {
            *result = run(ser, values, sink, pause);
        };
    }
    return [this, values, stepped = stepped_, sink = runner_.point_sink()](communication::SerialLink& ser,
                                                                           const measure::Pause& pause) {
        const measure::CurveHandOut hand_over = [this](const measure::LabelledCurve& curve) {
            runner_.post([this, curve] {
                ++family_curves_;
                run_family_curve(curve);
            });
        };
        if (stepped.size() == 1) {
            // The last curve of a family, measured on its own: labelled as its family's are.
            measure::FormValues at = values;
            at.set(measurement_.family->stepped, stepped.front());
            hand_over(measurement_.family->measure_curve(ser, at, sink, pause));
            return;
        }
        measure::run_family(ser, measurement_, values, stepped, sink, pause, hand_over);
    };
}

void MeasurementScreen::finish(const measure::RunResult& result) {
    const auto points = static_cast<std::size_t>(done_);
    set_running(false);
    using measure::RunOutcome;
    // A link far slower than it should be is said after the run's own words, however it ended.
    const auto pace = [this, &result, points] {
        if (const auto slow = measure::slow_link_text(result.pace, points)) {
            report(QString::fromStdString(*slow) + "\n");
        }
    };
    if (result.outcome == RunOutcome::Done) {
        if (curves_run()) {
            run_family_done();
        } else {
            run_done(**result_);
        }
        add_part();
        pace();
        continuing_ = false;
        return;
    }
    report(text_of(measure::outcome_message(result.outcome, measurement_)), "warning");
    if (const QString why = why_it_ended(result); !why.isEmpty()) {
        report(why + "\n", "warning");
    }
    // Past the device check the run may have cleared the plot or drawn part of a curve.
    if (result.outcome != RunOutcome::UnableToConnect && result.outcome != RunOutcome::Incompatible) {
        run_failed(result.outcome);
    } else {
        run_refused();
    }
    pace();
    if (result.outcome == RunOutcome::ConnectionLost) {
        watch_lost_board(result);
    }
    continuing_ = false;
}

// Why the port was refused (no port chosen; it is busy, or the user may not open it: what to do
// then), why the board was not taken for one (silent, perhaps restarting, or another device),
// what a run that lost its board kept, a fault of the program, and why the measurement failed (a
// base current out of reach says what can be reached; a family's failed curve names itself).
QString MeasurementScreen::why_it_ended(const measure::RunResult& result) const {
    using measure::RunOutcome;
    switch (result.outcome) {
    case RunOutcome::UnableToConnect:
        if (port_.empty()) {
            return "No port chosen: open the port list and choose the board's port.";
        }
        return QString::fromStdString(result.detail);
    case RunOutcome::Incompatible:
        return result.check
                   ? QString::fromStdString(measure::check_failure_text(*result.check, measure::WINDOW_WORDS))
                   : QString::fromStdString(result.detail);
    case RunOutcome::ConnectionLost: {
        const std::size_t planned = family_run() ? family_values_.size() : 1;
        const std::string lost = measure::lost_text(result.detail, family_offset_ + family_curves_, planned);
        QString text = QString::fromStdString(lost);
        text[0] = text[0].toUpper();
        return text + ".";
    }
    case RunOutcome::Error:
        return QString::fromStdString(result.detail);
    case RunOutcome::Failed:
        return QString::fromStdString(result.detail);
    default:
        return {};
    }
}

void MeasurementScreen::watch_lost_board(const measure::RunResult& result) {
    LostRun lost{communication::identity_of(port_info_), {}, family_offset_ + family_curves_};
    if (family_run() && lost.first < family_values_.size()) {
        lost.remaining.assign(family_values_.begin() + static_cast<std::ptrdiff_t>(lost.first),
                              family_values_.end());
    }
    lost_ = std::move(lost);
    if (result.detail.find("the port went away") == std::string::npos) {
        offer_remaining(); // the board stopped answering, but its port is still there
        return;
    }
    board_watch_->start();
}

// The board is back when its stable name leads to a port again, or its serial number is on one,
// or (with neither) its port is there again.
void MeasurementScreen::look_for_lost_board() {
    if (!lost_ || running()) {
        return;
    }
    const LinkFactory& links = controller_->links();
    std::optional<communication::PortInfo> where;
    if (links.find) {
        where = links.find(lost_->board);
    } else if (links.ports) {
        const std::vector<std::string> names = links.ports();
        if (std::find(names.begin(), names.end(), lost_->board.port) != names.end()) {
            where = describe_port(links, lost_->board.port);
        }
    }
    if (!where) {
        return;
    }
    board_watch_->stop();
    const QString name = QString::fromStdString(where->name);
    choose_port(name);
    QString line = "The board is back on " + name;
    if (where->name != lost_->board.port) {
        line += " (it was on " + QString::fromStdString(lost_->board.port) + ")";
    } else if (!where->device.empty() && where->device != where->name) {
        line += " (now " + QString::fromStdString(where->device) + ")";
    }
    report(line + ".\n");
    offer_remaining();
}

void MeasurementScreen::offer_remaining() {
    if (!lost_ || lost_->remaining.empty()) {
        return;
    }
    continue_run->setText("Measure the remaining " + curves_named(lost_->first, lost_->remaining.size()));
    continue_run->show();
}

void MeasurementScreen::forget_lost_run() {
    board_watch_->stop();
    lost_.reset();
    continue_run->hide();
}

// Picks `name` in the port list, as the user would after opening it.
void MeasurementScreen::choose_port(const QString& name) {
    update_com();
    int index = port_in->findText(name);
    if (index < 0) {
        port_in->addItem(name);
        index = port_in->count() - 1;
    }
    port_in->setCurrentIndex(index);
}

void MeasurementScreen::show_port_settings() {
    const LinkFactory& links = controller_->links();
    const std::string port = port_in->currentText().toStdString();
    const communication::PortInfo info = describe_port(links, port);
    panel_board_ = communication::board_key(communication::identity_of(info));
    port_panel->show_for(info, links.boards->settings_for(panel_board_));
    port_panel->adjustSize();
    port_panel->move(port_settings->mapToGlobal(QPoint(0, port_settings->height())));
    port_panel->show();
}

record::Settings MeasurementScreen::part_settings() const {
    return session::session_settings(measurement_, run_settings(), std::nullopt, std::nullopt);
}

session::NewPart MeasurementScreen::run_part() const {
    return session::part_of_result(**result_, run_settings(), {});
}

void MeasurementScreen::add_part() {
    if (session->session() == nullptr) {
        return;
    }
    if (session->add(measurement_.id, part_settings(), run_part())) {
        // The next part from the bag, on simulated boards that hold parts of a lot.
        if (const auto& part = controller_->links().simulated_part) {
            ++*part;
        }
    }
}

work::RunSettings MeasurementScreen::run_settings() const {
    const LinkFactory& links = controller_->links();
    return {values_,
            {clock->currentIndex(), buff(), values_.integer(measure::AVERAGE_KEY), sweep_panel->options()},
            port_,
            links.simulated_seed ? links.simulated_seed(port_) : std::nullopt,
            family_run() ? stepped_ : std::vector<double>{},
            run_date_,
            port_info_.stable_name,
            port_info_.serial_number,
            links.simulated_seed && links.simulated_seed(port_) ? simulated_part(links) : std::nullopt,
            calibration_};
}

record::BoardRecord MeasurementScreen::board_record(const std::string& port) const {
    const LinkFactory& links = controller_->links();
    const bool simulated = links.simulated_seed && links.simulated_seed(port);
    communication::PortInfo info = simulated ? communication::PortInfo{} : describe_port(links, port);
    if (info.name.empty()) {
        info.name = port;
    }
    return {simulated ? std::string(sim::SIMULATED_BOARD_KEY)
                      : communication::board_key(communication::identity_of(info)),
            port, info.stable_name, info.serial_number};
}

std::optional<record::AppliedCalibration> MeasurementScreen::run_calibration() {
    if (!measure::calibrates(measurement_.id)) {
        return std::nullopt;
    }
    const std::string key = board_record(port_).key;
    const bool told = !calibration_told_.insert(key).second;
    const std::string path = record::default_calibration_path(key);
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        // Said only to a user who calibrates: one who never did sees what the window always showed.
        const std::string folder = record::calibrations_folder();
        if (!told && !folder.empty() && std::filesystem::is_directory(folder, ec)) {
            report("No calibration for this board (Sweep…: Calibrate board… makes one).\n");
        }
        return std::nullopt;
    }
    try {
        const record::CalibrationFile file = record::load_calibration(path);
        const auto calibration = record::usable_calibration(file);
        if (!calibration) {
            if (!told) {
                report("The calibration of this board has no open and shorted steps yet: measured "
                       "uncorrected.\n");
            }
            return std::nullopt;
        }
        if (const auto days = record::days_between(file.date, record::utc_now());
            days && *days > 180 && !told) {
            report(QString("The calibration of this board is %1 days old.\n").arg(*days));
        }
        return record::AppliedCalibration{path, file.date, *calibration};
    } catch (const std::exception& error) {
        if (!told) {
            report("The calibration of this board cannot be used (" +
                       QString::fromStdString(files::printable(error.what())) + "): measured uncorrected.\n",
                   "warning");
        }
        return std::nullopt;
    }
}

void MeasurementScreen::show_calibration() {
    if (running() || calibration_dialog) {
        return;
    }
    const std::string port = port_in->currentText().toStdString();
    if (port.empty()) {
        report("No port chosen: open the port list and choose the board's port, then Calibrate board….\n",
               "warning");
        return;
    }
    record::BoardRecord board = board_record(port);
    const std::string path = record::default_calibration_path(board.key);
    const auto request = [this, port] {
        const LinkFactory& links = controller_->links();
        const PortSettings opening = links.boards->settings_for(
            communication::board_key(communication::identity_of(describe_port(links, port))));
        measure::RunRequest r;
        r.port = port;
        r.open = opener_for(links, opening.opening());
        r.open_wait = opening.open_wait;
        return r;
    };
    auto* dialog = new CalibrationDialog(this, request, std::move(board), path);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    calibration_dialog = dialog;
    dialog->open();
}

void MeasurementScreen::set_running(bool on) {
    for (QWidget* widget : locked_) {
        widget->setEnabled(!on);
    }
    measure->setText(on ? "Stop" : "Measure");
    if (on) {
        started_.start();
    } else {
        enable_family_fields();
        run_unlocked();
    }
    done_ = 0;
    progress_label->setText(on ? "connecting" : "");
    progress->setVisible(on);
    if (on) {
        progress->setRange(0, 0);
    } else {
        progress->setRange(0, 1);
        progress->setValue(0);
    }
}

// Points done out of points planned; a busy bar when the count is not known ahead.
void MeasurementScreen::show_progress(int done) {
    done_ = done;
    if (planned_ > 0) {
        progress->setRange(0, planned_);
        progress->setValue(std::min(done_, planned_));
    } else {
        progress->setRange(0, 0);
    }
}

void MeasurementScreen::report(const QString& text, const QString& tag) {
    status->append_message(text, tag);
    status->scroll_to_end();
}

void MeasurementScreen::lock_during_run(std::initializer_list<QWidget*> widgets) {
    locked_.insert(locked_.end(), widgets.begin(), widgets.end());
}

int MeasurementScreen::place_fields(QGridLayout* form, int row) {
    form->addWidget(title, row++, 0, 1, 2);
    form->addWidget(port_label, row, 0);
    form->addWidget(port_in, row, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(port_settings);
    buttons->addWidget(sweep_settings);
    form->addLayout(buttons, row++, 2, Qt::AlignLeft);
    for (const Field& field : fields_) {
        form->addWidget(field.label, row, 0);
        form->addWidget(field.input, row++, 1);
    }
    form->addWidget(clock_label, row, 0, Qt::AlignCenter);
    form->addWidget(clock, row++, 1, Qt::AlignCenter);
    form->addWidget(average_label, row, 0, Qt::AlignCenter);
    form->addWidget(average, row++, 1);
    for (const Field& field : family_fields_) {
        form->addWidget(field.label, row, 0);
        form->addWidget(field.input, row++, 1);
    }
    return row;
}

QGridLayout* MeasurementScreen::place_columns() {
    auto* screen = new QGridLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->addWidget(new FormColumn(
                          control_frame, [this] { return graph_frame->sizeHint().height(); }, this),
                      0, 0);
    screen->addWidget(graph_frame, 0, 1);
    screen->setColumnStretch(1, 3);
    return screen;
}

void MeasurementScreen::close_form(QGridLayout* form, int row) {
    form->addWidget(progress_label, row, 0, Qt::AlignCenter);
    // Cancel shares the progress bar's cell, at its right, while a file is written.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(progress, 1);
    bar->addWidget(cancel);
    form->addLayout(bar, row++, 1);
    form->addWidget(continue_run, row++, 0, 1, 2);
    // Rows closer than the style's spacing: a screen's many rows fit beside the plot.
    form->setVerticalSpacing(FORM_ROW_SPACING);
    // The rows and columns keep their natural sizes at the top left of the panel.
    form->setRowStretch(row, 1);
    form->setColumnStretch(2, 1);
    order_for_keyboard(form);
}

// Tab walks the form as it reads, row by row and left to right (by creation order it would skip
// from Back up to Hold); Enter in any entry runs Measure as the button does.
void MeasurementScreen::order_for_keyboard(QGridLayout* form) {
    QWidget* previous = nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
        for (int column = 0; column < form->columnCount(); ++column) {
            const QLayoutItem* item = form->itemAtPosition(row, column);
            QWidget* widget = item != nullptr ? item->widget() : nullptr;
            if (widget == nullptr || widget == previous || (widget->focusPolicy() & Qt::TabFocus) == 0) {
                continue;
            }
            if (previous != nullptr) {
                QWidget::setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
    for (QLineEdit* entry : control_frame->findChildren<QLineEdit*>()) {
        connect(entry, &QLineEdit::returnPressed, this, [this] {
            if (!running()) {
                measure_char();
            }
        });
    }
}

} // namespace gui
