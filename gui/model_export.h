#pragma once

// "Export model..." on the curve screens whose curves give a circuit-simulator model card (VA,
// NPN and N-MOS transfer and output): one card per curve of the last run, each fitted to its
// curve with the settings it was measured with, written as vantrel-cli --spice writes them. The
// fit runs on a thread of its own; a family's cards may take a while.

#include "work/model_card.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

class QPushButton;
class QThread;
class QWidget;

namespace gui {

class CurveScreen;

class ModelExport : public QObject {
public:
    explicit ModelExport(CurveScreen* screen);
    ~ModelExport() override; // stops a fit still going and waits for it to give way

    QPushButton* button; // "Export model..."

    // Asks for the file to write; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_file;

    void export_model();
    // Fits the cards and writes them to `path`; the outcome is one line in the status log.
    void export_to(const QString& path);
    bool busy() const { return thread_ != nullptr; }
    // Ends a fit under way (Cancel in the progress row, the window closing): no card is written.
    void stop();

private:
    // The last run's curves as the fit takes them; false, with the reason said, when there are
    // none or one cannot be fitted as it was measured.
    bool gather(std::vector<spice::CurveInput>& inputs);
    void finished(const QString& path);
    void say(const QString& text, const QString& tag = {});

    CurveScreen* screen_;
    QThread* thread_ = nullptr;
    std::stop_source stop_;
    std::shared_ptr<work::CardFile> cards_;
};

} // namespace gui
