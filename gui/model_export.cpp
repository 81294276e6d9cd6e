/*
 * Fits a model card to each curve of the last run on a worker thread, then hands the text to the
 * screen's file writer. Control goes from export_model to export_to, the thread, finished and the
 * write, and say tells how it went. thread_ doubles as the busy flag: export_to sets it and
 * finished clears it, both on the GUI thread, so it needs no lock. The worker uses only its own
 * copies, the stop token and the shared CardFile, which the GUI reads after wait().
 */
#include "gui/model_export.h"

#include "gui/curve_screen.h"
#include "gui/file_writer.h"
#include "gui/status_log.h"
#include "plot/plot_file.h"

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
        stop_.request_stop();
        thread_->wait();
        delete thread_;
    }
}

void ModelExport::stop() {
    stop_.request_stop();
}

void ModelExport::say(const QString& text, const QString& tag) {
    // Scrolled into view: the log has no scroll bar, and a failure nobody sees passes for success.
    screen_->status->append_message(text, tag);
    screen_->status->scroll_to_end();
}

bool ModelExport::gather(std::vector<spice::CurveInput>& inputs) {
    // The store is what the user sees; the model keeps what made each of its curves.
    const std::size_t count = screen_->model.curves().size();
    // Clamped, so a first index beyond the curves left gives an empty range and the warning below.
    // With 12 curves and a run starting at 9, curves 9, 10 and 11 go in.
    const std::size_t first = std::min(screen_->last_run_first(), count);
    if (first == count) {
        say("Could not export the model! (no curves of a run: measure first)\n", "warning");
        return false;
    }
    for (std::size_t i = first; i < count; ++i) {
        // One unsuitable curve refuses the whole export. inputs may be part filled by then, so
        // callers drop it on false.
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
    // These inputs are only a check, made before a file is asked for. export_to gathers again,
    // since the dialog runs an event loop in which the curves can change.
    if (busy() || !gather(inputs)) {
        return;
    }
    // A name typed without a suffix gets the library's.
    const QString path = choose_file ? choose_file(screen_) : QString();
    if (!path.isEmpty()) {
        export_to(plot::with_suffix(path, "lib"));
    }
}

void ModelExport::export_to(const QString& path) {
    std::vector<spice::CurveInput> inputs;
    if (busy() || !gather(inputs)) {
        return;
    }
    cards_ = std::make_shared<work::CardFile>();
    // A stop once requested cannot be taken back, so each fit gets a fresh source, set before its
    // token is taken below.
    stop_ = std::stop_source();
    thread_ = QThread::create(
        [inputs = std::move(inputs), origin = work::card_origin(), cards = cards_, stop = stop_.get_token()] {
            // An exception leaving the thread's function would end the program, so it travels to
            // finished() as the error text.
            try {
                *cards = work::cards_per_curve(inputs, {}, origin, stop);
            } catch (const std::exception& error) {
                cards->error = error.what();
            }
        });
    // With this object as context the call is queued to the GUI thread, and dropped if the object
    // goes first.
    connect(thread_, &QThread::finished, this, [this, path] { finished(path); });
    button->setEnabled(false);
    screen_->show_busy("fitting the model", [this] { stop(); });
    thread_->start();
}

void ModelExport::finished(const QString& path) {
    // The signal comes just before the thread really ends, and a QThread must not be deleted while
    // it runs.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    screen_->end_busy();
    const std::shared_ptr<work::CardFile> cards = std::move(cards_);
    if (!cards->error.empty()) {
        button->setEnabled(!screen_->running());
        say("No model card! (" + QString::fromStdString(cards->error) + ")\n", "warning");
        return;
    }
    QString names;
    for (const std::string& name : cards->names) {
        names += (names.isEmpty() ? "" : ", ") + QString::fromStdString(name);
    }
    // The button stays off until the file is written, too.
    const bool started = screen_->writer->write(
        path, [text = cards->text](const std::stop_token&) { return text; },
        [this, path, names, count = cards->names.size(),
         miss = QString::fromStdString(cards->miss)](const std::optional<std::string>& error) {
            if (error) {
                say("Could not save the model! (" + path + ": " + QString::fromStdString(*error) + ")\n",
                    "warning");
            } else {
                // The several-argument arg() fills all places in one pass, so a path holding %2 is
                // left as it is.
                say(QString("Model saved as %1 (%2 %3)\n").arg(path, count == 1 ? "card" : "cards", names));
                if (!miss.isEmpty()) {
                    say("Warning: " + miss + "\n", "warning");
                }
            }
        });
    if (!started) {
        say("Could not save the model! (another file is being saved)\n", "warning");
    }
    button->setEnabled(!screen_->running());
}

} // namespace gui
