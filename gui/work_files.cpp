#include "gui/work_files.h"

#include "files/csv.h"
#include "files/errors.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "files/text.h"
#include "gui/curve_screen.h"
#include "gui/file_writer.h"
#include "gui/status_log.h"
#include "record/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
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

const QString RECORD_FILTER = "records (*.json);;all files (*.*)";

// A file of curves in the program's CSV format rather than a record: told apart before the record
// is parsed, so the user hears what the file is and where it can be used.
bool holds_csv_curves(const std::string& content) {
    const auto first = content.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || content[first] == '{' || content[first] == '[') {
        return false;
    }
    try {
        return !files::read_csv(content).empty();
    } catch (const files::ReadError&) {
        return false;
    }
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
    open_button->setToolTip("Open saved work; the arrow, or Down or F4, lists the files used recently");
    open_button->installEventFilter(this);
    recent_menu_->setEnabled(false);

    choose_save_file = [](QWidget* owner) {
        const std::unique_ptr<QFileDialog> dialog = save_dialog(owner);
        return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    };
    choose_open_file = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Open work", "./", RECORD_FILTER);
    };
    confirm_replace = [](QWidget* owner, std::size_t unsaved) {
        const QString curves = unsaved == 1 ? "its curve" : QString("its %1 curves").arg(unsaved);
        return QMessageBox::question(owner, "Open work",
                                     "The work has changed since it was last saved; opened work takes the "
                                     "place of " +
                                         curves + ". Open it anyway?",
                                     QMessageBox::Open | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Open;
    };
    connect(save_button, &QPushButton::clicked, this, &WorkFiles::save);
    connect(open_button, &QToolButton::clicked, this, &WorkFiles::open);
}

std::unique_ptr<QFileDialog> WorkFiles::save_dialog(QWidget* owner) {
    auto dialog = std::make_unique<QFileDialog>(owner, "Save work", "./", RECORD_FILTER);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix("json");
    return dialog;
}

// The menu's arrow takes a mouse; from the keyboard, Down or F4 on the button opens it.
bool WorkFiles::eventFilter(QObject* watched, QEvent* event) {
    if (watched == open_button && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Down || key == Qt::Key_F4) && recent_menu_->isEnabled()) {
            open_button->showMenu();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WorkFiles::say(const QString& text, const QString& tag) {
    screen_->status->append_message(text, tag);
    screen_->status->scroll_to_end();
}

record::Record WorkFiles::current_record() {
    return screen_->model.to_record();
}

void WorkFiles::save() {
    const QString path = choose_save_file ? choose_save_file(screen_) : QString();
    if (!path.isEmpty()) {
        save_to(path);
    }
}

std::size_t WorkFiles::unsaved() const {
    const work::Work& model = screen_->model;
    return model.revision() == saved_revision_ ? 0 : model.curves().size();
}

void WorkFiles::save_to(const QString& path) {
    const std::uint64_t revision = screen_->model.revision();
    // The record is made on the worker too: a large store takes a while to write out.
    const bool started = screen_->writer->write(
        path, [r = current_record()](const std::stop_token&) { return record::write_record(r); },
        [this, path, revision](const std::optional<std::string>& error) {
            if (error) {
                say("Could not save the work! (" + path + ": " + QString::fromStdString(*error) + ")\n",
                    "warning");
                return;
            }
            saved_revision_ = revision;
            remember(path);
            say("Work saved as " + path + "\n");
        });
    if (!started) {
        say("Could not save the work! (another file is being saved)\n", "warning");
    }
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
    if (const std::size_t curves = unsaved();
        curves > 0 && confirm_replace && !confirm_replace(screen_, curves)) {
        return;
    }
    const bool started = loader_.start(
        [path = path.toStdString(),
         id = std::string(screen_->measurement().id)](const std::stop_token& stop) {
            try {
                const std::string content = files::read_text_file(path, stop);
                if (holds_csv_curves(content)) {
                    throw record::ReadError(path + ": holds curves in CSV, not saved work; \"Load "
                                                   "reference...\" compares new curves with them");
                }
                return record::read_record(content, id, stop);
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
        screen_->show_busy("opening " + QString::fromStdString(files::file_name(path.toStdString())));
    }
}

// The store, the results, the form and the plot as they were when the work was saved.
void WorkFiles::opened(record::Record& r, const QString& path) {
    screen_->model.open(std::move(r));
    saved_revision_ = screen_->model.revision();
    const std::size_t n = screen_->model.curves().size();
    screen_->show_opened();
    screen_->show_results();
    show_form();
    remember(path);
    say(QString("Work opened from %1: %2 %3\n")
            .arg(QString::fromStdString(files::printable(path.toStdString())))
            .arg(n)
            .arg(n == 1 ? "curve" : "curves"));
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
    QString listed; // the family's values, when no count and step make them
    if (m.family) {
        const measure::FamilyInfo& family = *m.family;
        const record::FamilyRecord* asked = screen_->model.family_of(curves.size() - 1);
        values.set(measure::CURVES_KEY, asked ? static_cast<double>(asked->values.size()) : 1.0);
        if (asked && !asked->values.empty()) {
            const std::vector<double>& stepped = asked->values;
            values.set(family.stepped, stepped.front());
            // A count and a step make the family again where its values were evenly stepped;
            // otherwise the stepped field lists them, as it can be typed.
            if (stepped.size() > 1) {
                const double step = measure::stepped_values(stepped[1] - stepped[0], 0, 1).front();
                if (measure::stepped_values(stepped.front(), step, static_cast<int>(stepped.size())) ==
                    stepped) {
                    values.set(family.increment.key, step);
                } else {
                    QStringList items;
                    for (double value : stepped) {
                        items << as_typed(value);
                    }
                    listed = items.join(", ");
                }
            }
        }
    }
    for (const measure::FieldInfo* field : measure::all_fields(m)) {
        if (!values.has(field->key)) {
            continue;
        }
        QWidget* input = screen_->setting_input(field->key);
        if (auto* list = qobject_cast<QComboBox*>(input)) {
            list->setCurrentIndex(values.integer(field->key));
        } else if (auto* line = qobject_cast<QLineEdit*>(input)) {
            line->setText(
                !listed.isEmpty() && field->key == m.family->stepped ? listed : as_typed(values[field->key]));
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
    if (!on) {
        screen_->end_busy();
    }
    // The run and the opened work would both write the store: while a file is read, no run
    // starts (Enter in a field included, see CurveScreen::busy_elsewhere).
    for (QWidget* widget : std::initializer_list<QWidget*>{open_button, screen_->measure}) {
        widget->setEnabled(!on);
    }
}

} // namespace gui
