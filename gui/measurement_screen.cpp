#include "gui/measurement_screen.h"

#include "communication/commands.h"
#include "gui/family_fields.h"
#include "gui/port_list.h"
#include "gui/session_panel.h"
#include "gui/start.h"
#include "gui/status_log.h"
#include "gui/vantrel_gui.h"
#include "session/part.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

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
    session = new SessionPanel(form);
    session->report = [this](const QString& text, const QString& tag) { report(text, tag); };
    session->on_added = [this](const std::optional<std::string>& bin, const QString& counts) {
        part_added(bin, counts);
    };

    lock_during_run({port_in, clock, average, buff_check, back, session});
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

void MeasurementScreen::show_busy(const QString& what) {
    if (running()) {
        return;
    }
    progress_label->setText(what);
    progress->setRange(0, 0);
    progress->show();
}

void MeasurementScreen::end_busy() {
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
    values_ = *values;
    stepped_ = std::move(stepped);
    port_ = port_in->currentText().toStdString();
    // A part that does not belong in the session is not measured.
    if (const auto why = session->refusal(measurement_.id, part_settings())) {
        report(text_of(measure::INVALID_INPUT_MESSAGE), "warning");
        report(*why + "\n", "warning");
        run_refused();
        return;
    }
    planned_ = family_run() ? measure::family_planned_points(measurement_, values_, stepped_)
                            : measurement_.planned_points(values_);
    result_ = std::make_shared<std::optional<measure::Result>>();

    measure::RunRequest request;
    request.open = controller_->links().open;
    request.port = port_;
    run_date_ = record::utc_now();
    request.settings = {clock->currentIndex(), buff(), values->integer(measure::AVERAGE_KEY)};
    request.job = job(values_);
    set_running(true);
    run_starting();
    runner_.start(std::move(request));
}

// One curve (or one value) is the measurement's own run, as it always was. A family measures its
// curves back to back and hands each one over as soon as it is finished, in order with its points.
measure::Job MeasurementScreen::job(const measure::FormValues& values) {
    if (!family_run()) {
        return [run = measurement_.run, values, sink = runner_.point_sink(),
                result = result_](communication::SerialLink& ser, const measure::Pause& pause) {
            *result = run(ser, values, sink, pause);
        };
    }
    return [this, values, stepped = stepped_, sink = runner_.point_sink()](communication::SerialLink& ser,
                                                                           const measure::Pause& pause) {
        measure::run_family(ser, measurement_, values, stepped, sink, pause,
                            [this](const measure::LabelledCurve& curve) {
                                runner_.post([this, curve] { run_family_curve(curve); });
                            });
    };
}

void MeasurementScreen::finish(const measure::RunResult& result) {
    set_running(false);
    using measure::RunOutcome;
    if (result.outcome == RunOutcome::Done) {
        if (family_run()) {
            run_family_done();
        } else {
            run_done(**result_);
        }
        add_part();
        return;
    }
    report(text_of(measure::outcome_message(result.outcome, measurement_)), "warning");
    // Why the port was refused (it is busy, or the user may not open it: what to do then) is
    // worth a line of its own; with no port chosen there is nothing to add. A fault of the
    // program says what it was.
    // A family's failed curve names itself.
    if (((result.outcome == RunOutcome::UnableToConnect && !port_.empty()) ||
         result.outcome == RunOutcome::Error || (result.outcome == RunOutcome::Failed && family_run())) &&
        !result.detail.empty()) {
        report(QString::fromStdString(result.detail) + "\n", "warning");
    }
    // Past the device check the run may have cleared the plot or drawn part of a curve.
    if (result.outcome != RunOutcome::UnableToConnect && result.outcome != RunOutcome::Incompatible) {
        run_failed(result.outcome);
    } else {
        run_refused();
    }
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
            {clock->currentIndex(), buff(), values_.integer(measure::AVERAGE_KEY)},
            port_,
            links.simulated_seed ? links.simulated_seed(port_) : std::nullopt,
            family_run() ? stepped_ : std::vector<double>{},
            run_date_,
            links.simulated_seed && links.simulated_seed(port_) ? simulated_part(links) : std::nullopt};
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
    form->addWidget(port_in, row++, 1);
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

void MeasurementScreen::close_form(QGridLayout* form, int row) {
    form->addWidget(progress_label, row, 0, Qt::AlignCenter);
    form->addWidget(progress, row++, 1);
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
