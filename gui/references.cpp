/*
 * Loads reference curves through a background loader, hands them to the screen's model and plot,
 * and reports how measured curves compare with them. load() asks for a file, load_file() starts
 * the loader, and loaded() takes over the result. The model's list is the one that curves() and
 * compare() use, while the plot gets its own drawable copies, so adding and removing must reach
 * both. full_scale_ belongs to the first reference curve; show_band() combines it with the typed
 * tolerance.
 */
#include "gui/references.h"

#include "analysis/analysis.h"
#include "files/read_file.h"
#include "files/text.h"
#include "gui/curve_screen.h"
#include "gui/status_log.h"
#include "work/work.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace gui {
namespace {

// A name from the file system, its control characters escaped.
QString shown(const QString& path) {
    return QString::fromStdString(files::printable(path.toStdString()));
}

} // namespace

References::References(CurveScreen* screen)
    : QObject(screen)
    , load_button(new QPushButton("Load reference...", screen->control_frame))
    , remove_button(new QPushButton("Remove references", screen->control_frame))
    , tolerance_label(new QLabel("Tolerance [%]", screen->control_frame))
    , tolerance_in(new QLineEdit(screen->control_frame))
    , screen_(screen) {
    tolerance_label->setAlignment(Qt::AlignCenter);
    tolerance_in->setPlaceholderText("none: no verdict");
    tolerance_in->setToolTip("With a reference loaded, each run passes when no curve deviates from its "
                             "reference by more than this share of the reference's full scale");
    choose_file = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Load reference", "./",
                                            "records and csv files (*.json *.csv);;all files (*.*)");
    };
    connect(load_button, &QPushButton::clicked, this, &References::load);
    connect(remove_button, &QPushButton::clicked, this, &References::remove);
    // The band follows each keystroke; while the text is empty or not a valid tolerance, no band
    // width is set.
    connect(tolerance_in, &QLineEdit::textChanged, this, &References::show_band);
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
    if (screen_->running()) {
        return; // the run's curves are judged against the references it started with
    }
    // The loading function holds its own copies of the path and the measurement's id, so it reads
    // nothing from the widgets or the screen while it works.
    const bool started = loader_.start(
        [path = path.toStdString(), id = std::string(screen_->measurement().id)](
            const std::stop_token& stop) { return record::load_curves(path, id, stop); },
        [this, path](record::Record& r) { loaded(r, path); },
        [this](const QString& why) {
            screen_->end_busy();
            screen_->status->append_message("Could not load the reference! (" + why + ")\n", "warning");
            screen_->status->scroll_to_end();
            enable();
        });
    // The busy display begins only if the loader took the job. Both callbacks end it, so a refused
    // start must not show it.
    if (started) {
        screen_->show_busy("loading " + QString::fromStdString(files::file_name(path.toStdString())));
        enable();
    }
}

void References::loaded(record::Record& loaded, const QString& path) {
    screen_->end_busy();
    enable();
    if (loaded.curves.empty()) {
        screen_->status->append_message(
            "Could not load the reference! (" + shown(path) + ": holds no curve)\n", "warning");
        screen_->status->scroll_to_end();
        return;
    }
    const std::string name = files::file_name(path.toStdString());
    // Both counts are taken before the curves are moved into the model. With two references held
    // and three loaded, first is 2 and n is 3, and the loop below draws indices 2 to 4 of the
    // model's list.
    const std::size_t first = curves().size();
    const std::size_t n = loaded.curves.size();
    screen_->model.add_references(std::move(loaded.curves), name);
    std::vector<std::pair<std::string, measure::Curve>> drawn;
    drawn.reserve(curves().size() - first);
    for (std::size_t i = first; i < curves().size(); ++i) {
        drawn.emplace_back(files::printable(curves()[i].label), work::shown_curve(curves()[i]));
    }
    screen_->add_references(drawn);
    // Files loaded later leave the scale alone, since the band stays with the first reference
    // curve.
    if (first == 0) {
        // Taken as the comparison takes it, so the band is what the verdict judges by.
        const measure::Curve reference = work::shown_curve(curves().front());
        // Comparing the curve with itself serves only to obtain the full scale by the comparison's
        // own rule.
        full_scale_ = analysis::compare_curves(reference, reference).full_scale;
    }
    show_band();
    screen_->status->append_message(QString("Reference loaded from %1: %2 %3\n")
                                        .arg(QString::fromStdString(name))
                                        .arg(n)
                                        .arg(n == 1 ? "curve" : "curves"));
    screen_->status->scroll_to_end();
}

void References::remove() {
    if (screen_->running()) {
        return;
    }
    // With the scale gone, later edits of the tolerance yield no band until another reference is
    // loaded.
    full_scale_.reset();
    screen_->model.clear_references();
    screen_->clear_references();
    enable();
}

void References::enable() {
    load_button->setEnabled(!loader_.busy() && !screen_->running());
}

std::optional<record::ComparisonRecord> References::compare(const measure::Curve& curve) {
    std::optional<record::ComparisonRecord> c = screen_->model.compare(curve);
    if (c) {
        report(*c);
    }
    return c;
}

// An empty field succeeds with percent empty, so a caller has to look at both the return value and
// percent. Resetting percent first keeps an old value from surviving either outcome.
bool References::read_tolerance(std::optional<double>& percent, QString& why) const {
    const QString text = tolerance_in->text();
    percent.reset();
    if (text.trimmed().isEmpty()) {
        return true;
    }
    percent = work::parse_tolerance(text.toStdString());
    if (!percent) {
        why = tolerance_label->text() + ": '" + text + "' is not a decimal number of at least 0";
        return false;
    }
    return true;
}

void References::report(const record::ComparisonRecord& comparison, const QString& curve_name) {
    const std::string x_unit(measure::x_unit(screen_->measurement()));
    const QString line = QString::fromStdString(work::comparison_line(comparison, x_unit));
    const work::Verdict verdict = work::verdict_of(comparison);
    // A comparison without a maximum deviation is a warning even when no tolerance was given.
    const bool bad = !comparison.comparison.max_deviation || verdict == work::Verdict::Fail ||
                     verdict == work::Verdict::CannotCompare;
    screen_->status->append_message((curve_name.isEmpty() ? line : curve_name + ": " + line) + "\n",
                                    bad ? "warning" : "");
    screen_->status->scroll_to_end();
}

// A text that is no tolerance is passed over silently here, its explanation discarded, because
// this runs while the user is still typing.
void References::show_band() {
    std::optional<double> percent;
    QString unused;
    std::optional<double> half_width;
    if (full_scale_ && *full_scale_ > 0 && read_tolerance(percent, unused) && percent) {
        // A tolerance of 2 % on a full scale of 1.5 gives a half width of 0.03, in the curve's y
        // unit.
        half_width = *percent / 100 * *full_scale_;
    }
    screen_->canvas->set_tolerance_band(half_width);
}

QString References::legend_name(const std::string& label) {
    return QString::fromStdString(label) + " (reference)";
}

} // namespace gui
