#include "gui/work_files.h"

#include "communication/commands.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "gui/curve_screen.h"
#include "gui/references.h"
#include "gui/status_log.h"
#include "record/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace gui {
namespace {

constexpr qsizetype RECENT_FILES = 6;

// A value as the user would type it: whole numbers without a decimal point, others in their
// shortest form that reads back to the same value.
QString as_typed(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

WorkFiles::WorkFiles(CurveScreen* screen, References* references)
    : QObject(screen)
    , save_button(new QPushButton("Save work...", screen->control_frame))
    , open_button(new QToolButton(screen->control_frame))
    , screen_(screen)
    , references_(references)
    , recent_menu_(new QMenu(open_button)) {
    open_button->setText("Open work...");
    open_button->setPopupMode(QToolButton::MenuButtonPopup);
    open_button->setMenu(recent_menu_);
    open_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    recent_menu_->setEnabled(false);

    const QString filter = "records (*.json);;all files (*.*)";
    choose_save_file = [filter](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Save work", "./", filter);
    };
    choose_open_file = [filter](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Open work", "./", filter);
    };
    connect(save_button, &QPushButton::clicked, this, &WorkFiles::save);
    connect(open_button, &QToolButton::clicked, this, &WorkFiles::open);
}

void WorkFiles::say(const QString& text, const QString& tag) {
    screen_->status->append_message(text, tag);
    screen_->status->scroll_to_end();
}

record::Record WorkFiles::current_record() const {
    const measure::Measurement& m = screen_->measurement();
    record::Record r;
    r.measurement = std::string(m.id);
    r.program_version = record::program_version();
    r.date = date_.empty() ? record::utc_now() : date_;
    r.port = port_;
    r.settings = settings_;
    const std::string x_unit = record::unit_of(m.x_label), y_unit = record::unit_of(m.y_label);
    for (std::size_t j = 0; j < screen_->X.size() && j < screen_->Y.size(); ++j) {
        const std::string label = j < screen_->labels.size() ? screen_->labels[j] : std::string();
        r.curves.push_back({label, {screen_->X[j], screen_->Y[j]}, x_unit, y_unit});
    }
    const analysis::CurveContext context = record::curve_context(r);
    for (std::size_t j = 0; j < r.curves.size(); ++j) {
        for (analysis::Parameter& p :
             analysis::extract_parameters(r.curves[j].curve, context, static_cast<int>(j))) {
            r.parameters.push_back(std::move(p));
        }
    }
    // The comparison belongs to the newest curve; after Clear it describes nothing stored.
    if (comparison_ && !r.curves.empty() && compared_index_ == r.curves.size() - 1) {
        r.comparison = comparison_;
    }
    return r;
}

void WorkFiles::save() {
    const QString path = choose_save_file ? choose_save_file(screen_) : QString();
    if (!path.isEmpty()) {
        save_to(path);
    }
}

void WorkFiles::save_to(const QString& path) {
    if (const auto error =
            files::write_output_file(path.toStdString(), record::write_record(current_record()))) {
        say("Could not save the work! (" + path + ": " + QString::fromStdString(*error) + ")\n", "warning");
        return;
    }
    remember(path);
    say("Work saved as " + path + "\n");
}

void WorkFiles::open() {
    const QString path = choose_open_file ? choose_open_file(screen_) : QString();
    if (!path.isEmpty()) {
        open_file(path);
    }
}

void WorkFiles::open_file(const QString& path) {
    if (screen_->running()) {
        return; // the run owns the store until it ends
    }
    const bool started = loader_.start(
        [path = path.toStdString(), id = std::string(screen_->measurement().id)] {
            try {
                return record::read_record(files::read_text_file(path), id);
            } catch (const record::ReadError& error) {
                // read_text_file names the file already; the parser does not.
                const std::string what = error.what();
                throw record::ReadError(what.starts_with(path + ":") ? what : path + ": " + what);
            }
        },
        [this, path](record::Record& r) {
            set_loading(false);
            opened(r, path);
        },
        [this](const QString& why) {
            set_loading(false);
            say("Could not open the work! (" + why + ")\n", "warning");
        });
    if (started) {
        set_loading(true);
    }
}

// The store, the form and the plot as they were when the work was saved.
void WorkFiles::opened(record::Record& r, const QString& path) {
    Curves X, Y;
    Labels labels;
    for (record::LabelledCurve& c : r.curves) {
        X.push_back(std::move(c.curve.x));
        Y.push_back(std::move(c.curve.y));
        labels.push_back(std::move(c.label));
    }
    screen_->replace_store(std::move(X), std::move(Y), std::move(labels));
    show_form(r);
    settings_ = std::move(r.settings);
    port_ = std::move(r.port);
    date_ = std::move(r.date);
    comparison_ = std::move(r.comparison);
    compared_index_ = r.curves.empty() ? 0 : r.curves.size() - 1;
    remember(path);
    const std::size_t n = r.curves.size();
    say(QString("Work opened from %1: %2 %3\n").arg(path).arg(n).arg(n == 1 ? "curve" : "curves"));
}

void WorkFiles::show_form(const record::Record& r) {
    const measure::Measurement& m = screen_->measurement();
    const measure::FormValues values = record::form_values_of(m, r);
    for (const measure::FieldSpec& field : m.fields) {
        if (!values.has(field.key)) {
            continue;
        }
        QWidget* input = screen_->field_input(field.key);
        if (auto* list = qobject_cast<QComboBox*>(input)) {
            list->setCurrentIndex(values.integer(field.key));
        } else if (auto* line = qobject_cast<QLineEdit*>(input)) {
            line->setText(as_typed(values[field.key]));
        }
    }
    for (auto [key, line] : {std::pair{measure::AVERAGE_KEY, screen_->average},
                             std::pair{measure::X_MULTIPLIER_KEY, screen_->X_multip_in},
                             std::pair{measure::Y_MULTIPLIER_KEY, screen_->Y_multip_in}}) {
        if (values.has(key)) {
            line->setText(as_typed(values[key]));
        }
    }
    if (const auto it = r.settings.find("clock"); it != r.settings.end()) {
        if (const double* divider = std::get_if<double>(&it->second)) {
            const auto& dividers = communication::PRESCALER_DIVIDERS;
            const auto at = std::find_if(dividers.begin(), dividers.end(),
                                         [&](int d) { return static_cast<double>(d) == *divider; });
            if (at != dividers.end()) {
                screen_->clock->setCurrentIndex(static_cast<int>(at - dividers.begin()));
            }
        }
    }
    if (const auto it = r.settings.find("buffer"); it != r.settings.end()) {
        if (const bool* on = std::get_if<bool>(&it->second)) {
            screen_->buff_check->setChecked(*on);
        }
    }
}

void WorkFiles::measured(const measure::Curve& curve, record::Settings settings, std::string port) {
    settings_ = std::move(settings);
    port_ = std::move(port);
    date_ = record::utc_now();
    comparison_ = references_->compare(curve);
    compared_index_ = screen_->X.empty() ? 0 : screen_->X.size() - 1;
}

void WorkFiles::remember(const QString& path) {
    recent_.removeAll(path);
    recent_.prepend(path);
    while (recent_.size() > RECENT_FILES) {
        recent_.removeLast();
    }
    recent_menu_->clear();
    for (const QString& file : recent_) {
        recent_menu_->addAction(file, this, [this, file] { open_file(file); });
    }
    recent_menu_->setEnabled(true);
}

void WorkFiles::set_loading(bool on) {
    // The run and the opened work would both write the store.
    for (QWidget* widget : std::initializer_list<QWidget*>{open_button, screen_->measure}) {
        widget->setEnabled(!on);
    }
}

} // namespace gui
