#include "gui/references.h"

#include "files/read_file.h"
#include "gui/curve_screen.h"
#include "gui/status_log.h"
#include "work/work.h"

#include <QFileDialog>
#include <QPushButton>

namespace gui {

References::References(CurveScreen* screen)
    : QObject(screen)
    , load_button(new QPushButton("Load reference...", screen->control_frame))
    , remove_button(new QPushButton("Remove references", screen->control_frame))
    , screen_(screen) {
    choose_file = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Load reference", "./",
                                            "records and csv files (*.json *.csv);;all files (*.*)");
    };
    connect(load_button, &QPushButton::clicked, this, &References::load);
    connect(remove_button, &QPushButton::clicked, this, &References::remove);
    enable();
}

const std::vector<record::LabelledCurve>& References::curves() const {
    return screen_->model.references();
}

void References::load() {
    const QString path = choose_file ? choose_file(screen_) : QString();
    if (!path.isEmpty()) {
        load_file(path);
    }
}

void References::load_file(const QString& path) {
    const bool started = loader_.start(
        [path = path.toStdString(), id = std::string(screen_->measurement().id)] {
            return record::load_curves(path, id);
        },
        [this, path](record::Record& r) { loaded(r, path); },
        [this](const QString& why) {
            screen_->status->append_message("Could not load the reference! (" + why + ")\n", "warning");
            screen_->status->scroll_to_end();
            enable();
        });
    if (started) {
        enable();
    }
}

void References::loaded(record::Record& loaded, const QString& path) {
    enable();
    if (loaded.curves.empty()) {
        screen_->status->append_message("Could not load the reference! (" + path + ": holds no curve)\n",
                                        "warning");
        screen_->status->scroll_to_end();
        return;
    }
    const std::string name = files::file_name(path.toStdString());
    const std::size_t first = curves().size();
    const std::size_t n = loaded.curves.size();
    screen_->model.add_references(std::move(loaded.curves), name);
    for (std::size_t i = first; i < curves().size(); ++i) {
        screen_->add_reference(curves()[i].label, curves()[i].curve);
    }
    screen_->status->append_message(QString("Reference loaded from %1: %2 %3\n")
                                        .arg(QString::fromStdString(name))
                                        .arg(n)
                                        .arg(n == 1 ? "curve" : "curves"));
    screen_->status->scroll_to_end();
}

void References::remove() {
    screen_->model.clear_references();
    screen_->clear_references();
    enable();
}

void References::enable() {
    load_button->setEnabled(!loader_.busy());
}

std::optional<record::ComparisonRecord> References::compare(const measure::Curve& curve) {
    std::optional<record::ComparisonRecord> c = screen_->model.compare(curve);
    if (c) {
        report(*c);
    }
    return c;
}

void References::report(const record::ComparisonRecord& comparison) {
    const std::string x_unit = record::unit_of(screen_->measurement().x_label);
    screen_->status->append_message(QString::fromStdString(work::comparison_line(comparison, x_unit)) + "\n",
                                    comparison.comparison.max_deviation ? "" : "warning");
    screen_->status->scroll_to_end();
}

} // namespace gui
