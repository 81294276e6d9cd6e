#include "gui/work_files.h"

#include "files/output_file.h"
#include "files/read_file.h"
#include "gui/curve_screen.h"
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

namespace gui {
namespace {

constexpr qsizetype RECENT_FILES = 6;

// A value as the user would type it: whole numbers without a decimal point, others in their
// shortest form that reads back to the same value.
QString as_typed(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

WorkFiles::WorkFiles(CurveScreen* screen)
    : QObject(screen)
    , save_button(new QPushButton("Save work...", screen->control_frame))
    , open_button(new QToolButton(screen->control_frame))
    , screen_(screen)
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

record::Record WorkFiles::current_record() {
    // The store is what the user sees; the model keeps what made each of its curves.
    screen_->model.follow(screen_->X, screen_->Y, screen_->labels);
    return screen_->model.to_record();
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

// The store, the results, the form and the plot as they were when the work was saved.
void WorkFiles::opened(record::Record& r, const QString& path) {
    screen_->model.open(std::move(r));
    Curves X, Y;
    Labels labels;
    for (const record::LabelledCurve& c : screen_->model.curves()) {
        X.push_back(c.curve.x);
        Y.push_back(c.curve.y);
        labels.push_back(c.label);
    }
    const std::size_t n = X.size();
    screen_->replace_store(std::move(X), std::move(Y), std::move(labels));
    screen_->show_results();
    show_form();
    remember(path);
    say(QString("Work opened from %1: %2 %3\n").arg(path).arg(n).arg(n == 1 ? "curve" : "curves"));
}

// The form as it was for the newest curve; for a family, the whole family as it was asked for.
void WorkFiles::show_form() {
    const std::vector<record::LabelledCurve>& curves = screen_->model.curves();
    if (curves.empty()) {
        return;
    }
    const measure::Measurement& m = screen_->measurement();
    const record::LabelledCurve& newest = curves.back();
    measure::FormValues values = record::form_values_of(m, newest.settings);
    if (m.family) {
        const measure::FamilySpec& family = *m.family;
        const record::FamilyRecord* asked = screen_->model.family_of(curves.size() - 1);
        values.set(measure::CURVES_KEY, asked ? static_cast<double>(asked->values.size()) : 1.0);
        if (asked && !asked->values.empty()) {
            const std::vector<double>& stepped = asked->values;
            values.set(family.stepped, stepped.front());
            // A count and a step make the family again only where its values were evenly stepped
            // (the command line also takes lists); otherwise the step field keeps what it holds.
            if (stepped.size() > 1) {
                const double step = measure::stepped_values(stepped[1] - stepped[0], 0, 1).front();
                if (measure::stepped_values(stepped.front(), step, static_cast<int>(stepped.size())) ==
                    stepped) {
                    values.set(family.increment.key, step);
                }
            }
        }
    }
    for (const measure::FieldSpec* field : measure::all_fields(m)) {
        if (!values.has(field->key)) {
            continue;
        }
        QWidget* input = screen_->setting_input(field->key);
        if (auto* list = qobject_cast<QComboBox*>(input)) {
            list->setCurrentIndex(values.integer(field->key));
        } else if (auto* line = qobject_cast<QLineEdit*>(input)) {
            line->setText(as_typed(values[field->key]));
        }
    }
    const measure::BoardSettings board = record::board_settings_of(
        newest.settings, {screen_->clock->currentIndex(), screen_->buff(), measure::DEFAULT_AVERAGE});
    screen_->clock->setCurrentIndex(board.prescaler_index);
    screen_->buff_check->setChecked(board.buffer);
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
    // The run and the opened work would both write the store: while a file is read, no run
    // starts (Enter in a field included, see CurveScreen::busy_elsewhere).
    for (QWidget* widget : std::initializer_list<QWidget*>{open_button, screen_->measure}) {
        widget->setEnabled(!on);
    }
}

} // namespace gui
