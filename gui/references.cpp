#include "gui/references.h"

#include "gui/curve_screen.h"
#include "gui/status_log.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace gui {
namespace {

QString figure(double value) {
    return QString::number(value, 'g', 3);
}

} // namespace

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
    const QString name = QFileInfo(path).fileName();
    if (curves_.empty()) {
        first_file_ = name;
    }
    for (std::size_t i = 0; i < loaded.curves.size(); ++i) {
        record::LabelledCurve& c = loaded.curves[i];
        // A record's curve may have no label; the legend still says where it came from.
        if (c.label.empty()) {
            c.label = name.toStdString() + " " + std::to_string(i + 1);
        }
        screen_->add_reference(c.label, c.curve);
        curves_.push_back(std::move(c));
    }
    const std::size_t n = loaded.curves.size();
    screen_->status->append_message(
        QString("Reference loaded from %1: %2 %3\n").arg(name).arg(n).arg(n == 1 ? "curve" : "curves"));
    screen_->status->scroll_to_end();
}

void References::remove() {
    curves_.clear();
    first_file_.clear();
    screen_->clear_references();
    enable();
}

void References::enable() {
    load_button->setEnabled(!loader_.busy());
}

std::optional<record::ComparisonRecord> References::compare(const measure::Curve& curve) {
    if (curves_.empty()) {
        return std::nullopt;
    }
    const record::LabelledCurve& reference = curves_.front();
    record::ComparisonRecord c;
    c.reference = first_file_.toStdString();
    c.unit = record::unit_of(screen_->measurement().y_label);
    c.comparison = analysis::compare_curves(curve, reference.curve);
    const analysis::Comparison& d = c.comparison;
    if (!d.max_deviation) {
        screen_->status->append_message("No comparison with reference " + first_file_ + ": " +
                                            QString::fromStdString(d.note) + "\n",
                                        "warning");
        return c;
    }
    const QString unit = c.unit.empty() ? "" : " " + QString::fromStdString(c.unit);
    auto deviation = [&](double value, const std::optional<double>& percent) {
        return figure(value) + unit + (percent ? " (" + figure(*percent) + " %)" : QString());
    };
    screen_->status->append_message("Against reference " + first_file_ + ": max " +
                                    deviation(*d.max_deviation, d.max_percent) + ", RMS " +
                                    deviation(*d.rms_deviation, d.rms_percent) + "\n");
    screen_->status->scroll_to_end();
    return c;
}

} // namespace gui
