#include "support/gui_test.h"

#include "communication/errors.h"
#include "gui/port_list.h"

#include <QTest>
#include <QTextBlock>

namespace gui_testing {
namespace {

class RecordingLink final : public communication::SerialLink {
public:
    RecordingLink(std::unique_ptr<communication::SerialLink> inner, std::shared_ptr<LinkRecord> record,
                  std::shared_ptr<Recorder> recorder)
        : inner_(std::move(inner))
        , record_(std::move(record))
        , recorder_(std::move(recorder)) {}

    void write(std::span<const std::uint8_t> bytes) override {
        {
            const std::lock_guard lock(recorder_->mutex);
            record_->written.insert(record_->written.end(), bytes.begin(), bytes.end());
        }
        inner_->write(bytes);
        if (recorder_->after_write) {
            recorder_->after_write(bytes);
        }
    }
    std::optional<std::uint8_t> read_byte() override { return inner_->read_byte(); }
    void close() override {
        {
            const std::lock_guard lock(recorder_->mutex);
            record_->closed = true;
        }
        inner_->close();
    }

private:
    std::unique_ptr<communication::SerialLink> inner_;
    std::shared_ptr<LinkRecord> record_;
    std::shared_ptr<Recorder> recorder_;
};

} // namespace

std::shared_ptr<LinkRecord> Recorder::add(const std::string& port) {
    const std::lock_guard lock(mutex);
    links_.push_back(std::make_shared<LinkRecord>(LinkRecord{port, {}, false}));
    return links_.back();
}

std::vector<std::shared_ptr<LinkRecord>> Recorder::links() const {
    return links_;
}

std::shared_ptr<LinkRecord> Recorder::last() const {
    return links_.empty() ? nullptr : links_.back();
}

gui::LinkFactory recorded(std::shared_ptr<Recorder> recorder, measure::LinkOpener open,
                          std::function<std::vector<std::string>()> ports) {
    auto wrapped = [recorder, open](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
        auto inner = open(port);
        return std::make_unique<RecordingLink>(std::move(inner), recorder->add(port), recorder);
    };
    return {std::move(ports), wrapped};
}

gui::LinkFactory recorded_simulated_boards(std::shared_ptr<Recorder> recorder,
                                           std::shared_ptr<sim::Faults> faults) {
    auto open = [faults](const std::string& port) {
        if (!sim::is_simulated_port(port)) {
            throw communication::LinkError("No such port: " + port);
        }
        return sim::open_simulated_link(port, *faults);
    };
    return recorded(std::move(recorder), open, sim::simulated_ports);
}

std::vector<Fragment> fragments(const gui::StatusLog& log) {
    std::vector<Fragment> result;
    for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const bool red = format.foreground().color() == QColor(Qt::red);
            const bool meas = format.fontFamilies().toStringList().contains("Courier") &&
                              format.fontWeight() == QFont::Bold && format.fontPointSize() == 10;
            result.push_back({it.fragment().text(), red, meas});
        }
    }
    return result;
}

void PrintTo(const Fragment& f, std::ostream* os) {
    *os << '"' << f.text.toStdString() << '"' << (f.red ? " red" : "") << (f.meas ? " meas" : "");
}

void GuiTest::SetUp() {
    window = std::make_unique<gui::VantrelGUI>(recorded_simulated_boards(recorder, faults));
    window->setWindowTitle("Vantrel");
    window->show();
}

void GuiTest::TearDown() {
    window.reset();
}

void GuiTest::choose_port(gui::MeasurementScreen& screen, const QString& port) {
    screen.port_in->showPopup();
    screen.port_in->hidePopup();
    screen.port_in->setCurrentIndex(screen.port_in->findText(port));
}

void GuiTest::measure_and_wait(gui::MeasurementScreen& screen) {
    QTest::mouseClick(screen.measure, Qt::LeftButton);
    wait_until_idle(screen);
}

void GuiTest::wait_until_idle(gui::MeasurementScreen& screen) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.running(); }, 20000)) << "the run did not end";
}

QString GuiTest::log(const gui::MeasurementScreen& screen) {
    return screen.status->toPlainText();
}

std::vector<std::string> GuiTest::last_commands() const {
    const auto record = recorder->last();
    if (!record) {
        return {};
    }
    const std::lock_guard lock(recorder->mutex);
    return testing_support::commands(record->written);
}

void fill(gui::MeasurementScreen& screen, const QString& port, Values values) {
    for (const auto& [key, text] : values) {
        QWidget* input = screen.field_input(key);
        if (auto* line = qobject_cast<QLineEdit*>(input)) {
            line->setText(text);
        } else if (auto* list = qobject_cast<QComboBox*>(input)) {
            list->setCurrentIndex(list->findText(text));
        } else {
            ADD_FAILURE() << "no field " << key;
        }
    }
    GuiTest::choose_port(screen, port);
}

void fill_va(gui::VAChar& va, const QString& port, const QString& start, const QString& stop,
             const QString& step) {
    va.resistor_in->setText("100");
    va.start_in->setText(start);
    va.stop_in->setText(stop);
    va.step_in->setText(step);
    va.port_in->showPopup();
    va.port_in->hidePopup();
    va.port_in->setCurrentIndex(va.port_in->findText(port));
}

} // namespace gui_testing
