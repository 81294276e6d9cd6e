#include "gui/curve_screen.h"

#include "analysis/hysteresis.h"
#include "files/csv.h"
#include "files/output_file.h"
#include "files/text.h"
#include "gui/file_writer.h"
#include "gui/model_export.h"
#include "gui/panel_splitter.h"
#include "gui/port_list.h"
#include "gui/references.h"
#include "gui/session_panel.h"
#include "gui/status_log.h"
#include "gui/verdict_view.h"
#include "gui/work_files.h"
#include "session/part.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace gui {
namespace {

std::optional<double> decimal(const QLineEdit* input) {
    return measure::parse_decimal(input->text().toStdString());
}

QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each stored curve's multipliers, as the model has them: the plot's readout divides them out.
plot::Scales scales_of(const work::Work& model) {
    plot::Scales scales;
    for (const record::LabelledCurve& curve : model.curves()) {
        const analysis::CurveContext context = work::curve_context(model.measurement(), curve.settings);
        scales.push_back({context.x_multiplier, context.y_multiplier});
    }
    return scales;
}

} // namespace

CurveScreen::CurveScreen(const measure::Measurement& measurement, QWidget* parent, VantrelGUI* controller)
    : MeasurementScreen(measurement, parent, controller, 8)
    , hold_check(new QCheckBox("Hold", control_frame))
    , X_multip_label(new QLabel(text_of(measure::X_MULTIPLIER_FIELD.label), control_frame))
    , X_multip_in(new QLineEdit(text_of(measure::X_MULTIPLIER_FIELD.default_text), control_frame))
    , Y_multip_label(new QLabel(text_of(measure::Y_MULTIPLIER_FIELD.label), control_frame))
    , Y_multip_in(new QLineEdit(text_of(measure::Y_MULTIPLIER_FIELD.default_text), control_frame))
    , clear(new QPushButton("Clear", control_frame))
    , export_(new QPushButton("Export to CSV", control_frame))
    , canvas(new plot::CurvePlot(graph_frame))
    , a(canvas->axisRect())
    , toolbar(new PlotToolbar(canvas, graph_frame))
    , results(new ResultsView(graph_frame))
    , verdict(new VerdictView(graph_frame))
    , panel(new PanelSplitter(graph_frame))
    , references(new References(this))
    , work(new WorkFiles(this))
    , model_export(spice::card_device(measurement.id) != spice::Device::none ? new ModelExport(this)
                                                                             : nullptr)
    , writer(new FileWriter(this))
    , model(measurement)
    , X(model, work::Work::Axis::x)
    , Y(model, work::Work::Axis::y)
    , labels(model) {
    hold_check->setChecked(measure::DEFAULT_HOLD);
    X_multip_label->setAlignment(Qt::AlignCenter);
    Y_multip_label->setAlignment(Qt::AlignCenter);
    lock_during_run({hold_check, X_multip_in, Y_multip_in, clear, export_});
    // The figure too: the progress row, where a write shows its Cancel, is the run's.
    lock_during_run({work->save_button, work->open_button, references->tolerance_in, toolbar->save});
    // The run's curves are judged against the references it started with.
    lock_during_run({references->load_button, references->remove_button});
    if (model_export) {
        lock_during_run({model_export->button});
    }
    // A fresh screen's empty plot already names its axes; after Clear it shows a bare grid.
    canvas->xAxis->setLabel(x_label());
    canvas->yAxis->setLabel(y_label());

    choose_csv_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Select file", "./", "csv files (*.csv);;all files (*.*)");
    };
    // A part chosen in the session's table shows its curves, as Open work would.
    session->show_record = [this](const std::string& bytes) {
        try {
            model.open(record::read_record(bytes, this->measurement().id));
        } catch (const record::ReadError& error) {
            report("The part's curves cannot be shown! (" + QString::fromStdString(error.what()) + ")\n",
                   "warning");
            return;
        }
        results->clear_results();
        show_opened();
    };
    connect(clear, &QPushButton::clicked, this, &CurveScreen::clear_char);
    connect(export_, &QPushButton::clicked, this, &CurveScreen::csv_save);
    toolbar->write_figure = [this](const QString& name, const QByteArray& bytes) {
        const bool started = writer->write(
            name,
            [bytes](const std::stop_token&) {
                return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            },
            [this, name](const std::optional<std::string>& error) {
                emit toolbar->figure_saved(name, error ? QString::fromStdString(*error) : QString());
            });
        if (!started) {
            emit toolbar->figure_saved(name, "another file is being saved");
        }
    };
    connect(toolbar, &PlotToolbar::figure_saved, this, [this](const QString& name, const QString& error) {
        if (error.isEmpty()) {
            status->append_message("Figure saved as " + name + "\n");
        } else {
            status->append_message("Could not save the figure! (" + name + ": " + error + ")\n", "warning");
        }
        status->scroll_to_end();
    });
    manage_geometry();
}

bool CurveScreen::hold() const {
    return hold_check->isChecked();
}

void CurveScreen::manage_geometry() {
    auto* form = new QGridLayout(control_frame);
    form->setContentsMargins(5, 5, 5, 5);
    int row = place_fields(form, 0);
    form->addWidget(buff_check, row, 0, Qt::AlignCenter);
    form->addWidget(hold_check, row++, 1, Qt::AlignCenter);
    form->addWidget(X_multip_label, row, 0);
    form->addWidget(X_multip_in, row++, 1);
    form->addWidget(Y_multip_label, row, 0);
    form->addWidget(Y_multip_in, row++, 1);
    for (QPushButton* button : {measure, clear, export_, back}) {
        form->addWidget(button, row++, 0, 1, 2);
    }
    // What the program adds, below: two buttons to a row, so the form stays as short as it was.
    form->addWidget(work->save_button, row, 0);
    form->addWidget(work->open_button, row++, 1);
    form->addWidget(references->load_button, row, 0);
    form->addWidget(references->remove_button, row++, 1);
    form->addWidget(references->tolerance_label, row, 0);
    form->addWidget(references->tolerance_in, row++, 1);
    if (model_export) {
        form->addWidget(model_export->button, row++, 0, 1, 2);
    }
    form->addWidget(session, row++, 0, 1, 2);
    close_form(form, row);

    // The plot over the log; the verdict and the results below the log take their
    // room from the plot when they appear, and the toolbar stays along the bottom.
    panel->add(canvas, 4, true, false);
    panel->add(status, 0, true, false);
    panel->add(verdict, 0, false, false);
    panel->add(results, 1, false, true);
    verdict->hide();
    results->hide();
    auto* column = new QVBoxLayout(graph_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(panel, 1);
    column->addWidget(toolbar);
    status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* screen = place_columns();
    screen->setRowStretch(0, 1);
}

void CurveScreen::clear_char() {
    model.clear();
    canvas->clear();
    // References stay drawn, and an axis without its name would leave them unexplained.
    if (canvas->reference_count() > 0) {
        canvas->xAxis->setLabel(x_label());
        canvas->yAxis->setLabel(y_label());
        canvas->replot();
    }
    toolbar->forget_views();
    results->clear_results();
    panel->show_part(results, false);
}

void CurveScreen::add_reference(const std::string& label, const measure::Curve& curve) {
    add_references({{label, curve}});
}

void CurveScreen::add_references(const std::vector<std::pair<std::string, measure::Curve>>& references) {
    std::vector<plot::CurvePlot::ReferenceCurve> curves;
    curves.reserve(references.size());
    for (const auto& [label, curve] : references) {
        curves.push_back({References::legend_name(label), curve.x, curve.y});
    }
    canvas->add_references(std::move(curves));
}

void CurveScreen::clear_references() {
    canvas->clear_references();
    panel->show_part(verdict, false);
}

void CurveScreen::replace_store(Curves new_X, Curves new_Y, Labels new_labels) {
    model.clear();
    X = new_X;
    Y = new_Y;
    labels = new_labels;
    show_opened();
}

void CurveScreen::show_opened() {
    run_first_ = model.curves().size(); // opened work is no run's
    toolbar->forget_views();
    draw_store();
}

void CurveScreen::draw_store() {
    Curves shown_x, shown_y;
    Labels names;
    for (std::size_t j = 0; j < model.curves().size(); ++j) {
        measure::Curve shown = model.shown(j);
        shown_x.push_back(std::move(shown.x));
        shown_y.push_back(std::move(shown.y));
        // A label from a file is shown with its control characters escaped.
        names.push_back(files::printable(model.curves()[j].label));
    }
    canvas->show_curves(shown_x, shown_y, names, x_label(), y_label(), scales_of(model));
}

void CurveScreen::show_results() {
    results->clear_results();
    // The newest curves only, when there are very many: a list nobody reads to its end would take
    // minutes to make. The rest are in the saved work, and the command line's analyse lists them.
    const std::size_t count = model.curves().size();
    const std::size_t first = count > ResultsView::MOST_CURVES ? count - ResultsView::MOST_CURVES : 0;
    if (first > 0) {
        results->note_unlisted(first, count);
    }
    std::vector<ResultsView::Curve> curves;
    for (std::size_t j = first; j < count; ++j) {
        curves.push_back({curve_name(j), curve_colour(j), model.parameters(j)});
    }
    results->add_curves(curves);
    show_results_part();
}

void CurveScreen::show_results_part() {
    panel->show_part(results, !results->empty());
    results->scroll_to_newest();
}

QWidget* CurveScreen::setting_input(measure::Key key) const {
    if (key == measure::AVERAGE_KEY) {
        return average;
    }
    if (key == measure::X_MULTIPLIER_KEY) {
        return X_multip_in;
    }
    if (key == measure::Y_MULTIPLIER_KEY) {
        return Y_multip_in;
    }
    return field_input(key);
}

QString CurveScreen::curve_name(std::size_t index) const {
    const std::string label = index < model.curves().size() ? model.curves()[index].label : std::string();
    return label.empty() ? QString("Curve %1").arg(index + 1)
                         : QString::fromStdString(files::printable(label));
}

bool CurveScreen::busy_elsewhere() const {
    return work->loading() || references->loading();
}

void CurveScreen::run_unlocked() {
    // A fit that outlasted the run keeps its button off until it has ended.
    if (model_export && model_export->busy()) {
        model_export->button->setEnabled(false);
    }
    if (references->loading()) {
        references->load_button->setEnabled(false);
    }
}

QString CurveScreen::x_label() const {
    return text_of(measurement().x_label);
}

QString CurveScreen::y_label() const {
    return text_of(measurement().y_label);
}

void CurveScreen::csv_save() {
    const QString name = choose_csv_file ? choose_csv_file(this) : QString();
    if (name.isEmpty()) {
        return; // cancelled: nothing was meant to be written
    }
    // Scrolled into view: the log has no scroll bar, and a failure nobody sees passes for success.
    const bool started = writer->write(
        name, [x = X.values(), y = Y.values()](const std::stop_token&) { return files::csv_text(x, y); },
        [this, name](const std::optional<std::string>& error) {
            if (!error) {
                report("File saved as " + name + "\n");
            } else if (*error == FileWriter::CANCELLED) {
                report("Could not save the file! (" + name + ": cancelled)\n", "warning");
            } else {
                report("Could not save the file!\n", "warning");
            }
        });
    if (!started) {
        report("Could not save the file! (another file is being saved)\n", "warning");
    }
}

void CurveScreen::end_background() {
    writer->cancel();
    if (model_export) {
        model_export->stop();
    }
}

bool CurveScreen::read_more_fields(measure::FormValues& values, QString& why) const {
    for (auto [key, label, input] : {std::tuple{measure::X_MULTIPLIER_KEY, X_multip_label, X_multip_in},
                                     std::tuple{measure::Y_MULTIPLIER_KEY, Y_multip_label, Y_multip_in}}) {
        const auto value = decimal(input);
        if (!value) {
            why = refusal(label, input->text(), measure::FieldKind::Decimal);
            return false;
        }
        values.set(key, *value);
    }
    std::optional<double> tolerance;
    return references->read_tolerance(tolerance, why);
}

void CurveScreen::run_checked() {
    // The rest of a family whose board went away joins the curves it finished.
    if (!hold() && !continuing()) {
        clear_char();
    }
    // The tolerance was checked with the form, and is locked while the run goes.
    std::optional<double> tolerance;
    QString unused;
    references->read_tolerance(tolerance, unused);
    model.set_tolerance(tolerance);
    // They speak of the last run's curves only; the list keeps its place until the run ends
    // without any, so the plot does not jump at each run.
    results->clear_results();
    x_multiplier_ = form_values()[measure::X_MULTIPLIER_KEY];
    y_multiplier_ = form_values()[measure::Y_MULTIPLIER_KEY];
    run_first_ = model.curves().size();
    canvas->start_live(run_first_);
    model.start_run(run_settings());
}

void CurveScreen::run_points(const Points& points) {
    plot::Points scaled;
    scaled.reserve(points.size());
    for (const auto& [x, y] : points) {
        scaled.emplace_back(x * x_multiplier_, y * y_multiplier_);
    }
    canvas->add_live_points(scaled);
}

// A family measured again with Hold names its curves as before: the later ones are told apart
// by their run's number, "U_g = 1600 mV (2)".
std::string CurveScreen::unique_label(const std::string& label) const {
    if (label.empty()) {
        return label;
    }
    const auto taken = [this](const std::string& name) {
        return std::ranges::any_of(model.curves(),
                                   [&](const record::LabelledCurve& c) { return c.label == name; });
    };
    std::string name = label;
    for (int n = 2; taken(name); ++n) {
        name = label + " (" + std::to_string(n) + ")";
    }
    return name;
}

measure::Curve CurveScreen::store(const measure::Curve& measured, const std::string& label) {
    const std::size_t index = model.add_curve(measured, unique_label(label));
    // A view the user chose during the run stays, with its way back.
    if (!canvas->view_held()) {
        toolbar->forget_views();
    }
    draw_store();
    results->add_curve(curve_name(index), curve_colour(index), model.parameters(index));
    show_results_part();
    return model.shown(index);
}

void CurveScreen::report_comparisons() {
    std::vector<JudgedCurve> judged;
    for (std::size_t j = run_first_; j < model.curves().size(); ++j) {
        const record::LabelledCurve& curve = model.curves()[j];
        if (curve.comparison) {
            // A family's lines would read alike: each names its curve.
            references->report(*curve.comparison, curve.label.empty() ? QString() : curve_name(j));
            judged.push_back({curve_name(j), *curve.comparison});
        }
    }
    if (verdict->judge(judged, std::string(measure::x_unit(measurement())))) {
        panel->show_part(verdict, true);
    } else if (verdict->isVisibleTo(panel)) {
        verdict->no_verdict("No part judged: the run had no reference or no tolerance.");
    }
}

void CurveScreen::run_done(const measure::Result& result) {
    const measure::Curve curve = store(std::get<measure::Curve>(result), {});
    report("Done.\n");
    show_results_part();
    // Such points have no place on the plot; the run still measured them, and the CSV has them.
    report_not_finite(plot::count_not_finite(curve.x, curve.y));
    report_comparisons();
}

// The next curve of the family grows in the next colour; a view the user chose stays.
void CurveScreen::run_family_curve(const measure::LabelledCurve& curve) {
    store(curve.curve, curve.label);
    const bool held = canvas->view_held();
    canvas->start_live(model.curves().size());
    if (held) {
        canvas->hold_view();
    }
}

void CurveScreen::run_family_done() {
    canvas->drop_live();
    report("Done.\n");
    show_results_part();
    std::size_t hidden = 0;
    for (std::size_t j = run_first_; j < model.curves().size(); ++j) {
        const measure::Curve shown = model.shown(j);
        hidden += plot::count_not_finite(shown.x, shown.y);
    }
    report_not_finite(hidden);
    report_comparisons();
    if (both_directions() && model.curves().size() == run_first_ + 2) {
        // The up and the down curve as measured, before any multiplier.
        const auto h =
            analysis::hysteresis(model.curves()[run_first_].curve, model.curves()[run_first_ + 1].curve);
        report(QString::fromStdString(analysis::hysteresis_text(h, measure::x_unit(measurement()),
                                                                measure::y_unit(measurement()))) +
               "\n");
    }
}

void CurveScreen::report_not_finite(std::size_t hidden) {
    if (hidden > 0) {
        report(QString("%1 %2 with values that are not finite %3 not drawn.\n")
                   .arg(hidden)
                   .arg(hidden == 1 ? "point" : "points")
                   .arg(hidden == 1 ? "is" : "are"),
               "warning");
    }
}

// A family stopped, stopped by a curve that cannot be measured (a base current out of reach), or
// whose board went away, keeps the curves it finished; the one being measured is lost. Any other
// failure keeps none of the run's curves, as the command line writes none: readings out of step
// with the board, or from a board that went away mid-curve, are no measurement.
void CurveScreen::run_failed(measure::RunOutcome outcome) {
    using measure::RunOutcome;
    const bool keeps =
        outcome == RunOutcome::Stopped ||
        ((outcome == RunOutcome::Failed || outcome == RunOutcome::ConnectionLost) && curves_run());
    if (!keeps && model.curves().size() > run_first_) {
        model.truncate(run_first_);
        results->clear_results();
        draw_store();
    }
    show_results_part();
    canvas->drop_live(); // and the axes fit what is kept again
    // A part is judged by its whole run: the last part's verdict must not stand for this one.
    if (verdict->isVisibleTo(panel)) {
        verdict->no_verdict("No part judged: the run did not finish.");
    }
    if (outcome == measure::RunOutcome::Stopped && curves_run()) {
        const std::size_t kept = model.curves().size() - run_first_;
        const std::size_t planned = both_directions() ? 2 : run_settings().stepped.size();
        // Beside the button rather than in the log, whose stop line stays as it always was.
        progress_label->setText(QString("%1 of %2 curves kept").arg(kept).arg(planned));
    }
}

void CurveScreen::run_starting() {
    // The last part's verdict is not the next one's.
    if (verdict->isVisibleTo(panel)) {
        verdict->measuring();
    }
}

void CurveScreen::run_refused() {
    if (verdict->isVisibleTo(panel)) {
        verdict->no_verdict("No part judged: the run did not start.");
    }
}

record::Settings CurveScreen::part_settings() const {
    return session::session_settings(measurement(), run_settings(),
                                     model.reference_file().empty() ? std::nullopt
                                                                    : std::optional(model.reference_file()),
                                     model.tolerance());
}

session::NewPart CurveScreen::run_part() const {
    return session::part_of_work(model.from(run_first_), {});
}

void CurveScreen::part_added(const std::optional<std::string>& bin, const QString& counts) {
    if (bin) {
        verdict->show_bin(QString::fromStdString(*bin), counts);
        panel->show_part(verdict, true);
    }
}

} // namespace gui
