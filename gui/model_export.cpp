#include "gui/model_export.h"

#include "files/output_file.h"
#include "gui/curve_screen.h"
#include "gui/status_log.h"

#include <QFileDialog>
#include <QPushButton>
#include <QThread>

#include <exception>

namespace gui {

ModelExport::ModelExport(CurveScreen* screen)
    : QObject(screen)
    , button(new QPushButton("Export model...", screen->control_frame))
    , screen_(screen) {
    choose_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Export model", "./",
                                            "SPICE libraries (*.lib);;all files (*.*)");
    };
    connect(button, &QPushButton::clicked, this, &ModelExport::export_model);
}

ModelExport::~ModelExport() {
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
    }
}

void ModelExport::say(const QString& text, const QString& tag) {
    // Scrolled into view: the log has no scroll bar, and a failure nobody sees passes for success.
    screen_->status->append_message(text, tag);
    screen_->status->scroll_to_end();
}

bool ModelExport::gather(std::vector<spice::CurveInput>& inputs) {
    // The store is what the user sees; the model keeps what made each of its curves.
    const std::size_t count = screen_->model.curves().size();
    const std::size_t first = std::min(screen_->last_run_first(), count);
    if (first == count) {
        say("Could not export the model! (no curves of a run: measure first)\n", "warning");
        return false;
    }
    for (std::size_t i = first; i < count; ++i) {
        if (const auto problem = work::card_input_problem(screen_->model, i)) {
            say("Could not export the model! (" + QString::fromStdString(*problem) + ")\n", "warning");
            return false;
        }
        inputs.push_back(work::card_input(screen_->model, i));
    }
    return true;
}

void ModelExport::export_model() {
    std::vector<spice::CurveInput> inputs;
    if (busy() || !gather(inputs)) {
        return;
    }
    const QString path = choose_file ? choose_file(screen_) : QString();
    if (!path.isEmpty()) {
        export_to(path);
    }
}

void ModelExport::export_to(const QString& path) {
    std::vector<spice::CurveInput> inputs;
    if (busy() || !gather(inputs)) {
        return;
    }
    cards_ = std::make_shared<work::CardFile>();
    thread_ = QThread::create([inputs = std::move(inputs), origin = work::card_origin(), cards = cards_] {
        try {
            *cards = work::cards_per_curve(inputs, {}, origin);
        } catch (const std::exception& error) {
            cards->error = error.what();
        }
    });
    connect(thread_, &QThread::finished, this, [this, path] { finished(path); });
    button->setEnabled(false);
    thread_->start();
}

void ModelExport::finished(const QString& path) {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    button->setEnabled(!screen_->running());
    const std::shared_ptr<work::CardFile> cards = std::move(cards_);
    if (!cards->error.empty()) {
        say("No model card! (" + QString::fromStdString(cards->error) + ")\n", "warning");
        return;
    }
    if (const auto error = files::write_output_file(path.toStdString(), cards->text)) {
        say("Could not save the model! (" + path + ": " + QString::fromStdString(*error) + ")\n", "warning");
        return;
    }
    QString names;
    for (const std::string& name : cards->names) {
        names += (names.isEmpty() ? "" : ", ") + QString::fromStdString(name);
    }
    say(QString("Model saved as %1 (%2 %3)\n").arg(path, cards->names.size() == 1 ? "card" : "cards", names));
}

} // namespace gui
