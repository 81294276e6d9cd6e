/*
 * Drives the real window from tests and reads back what it did. The link factories wrap each board
 * a run opens, so its written bytes land in a record that outlives the link and is reached through
 * the shared recorder. The fixture builds the window on such a factory, and the helpers then type
 * into widgets, click the measure button and run the event loop until the run ends. Log text, its
 * formatting and the recorded commands are read afterwards.
 */
#include "support/gui_test.h"

#include "communication/errors.h"
#include "gui/curve_screen.h"
#include "gui/port_list.h"
#include "gui/work_files.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>

namespace gui_testing {
std::shared_ptr<LinkRecord> Recorder::add(const std::string& port) {
    const std::lock_guard lock(mutex);
    links_.push_back(std::make_shared<LinkRecord>());
    links_.back()->port = port;
    return links_.back();
}

std::vector<std::shared_ptr<LinkRecord>> Recorder::links() const {
    return links_;
}

// Null until a link has been opened, for instance when a run was refused for invalid input.
std::shared_ptr<LinkRecord> Recorder::last() const {
    return links_.empty() ? nullptr : links_.back();
}

gui::LinkFactory recorded(std::shared_ptr<Recorder> recorder, measure::LinkOpener open,
                          std::function<std::vector<std::string>()> ports) {
    auto wrapped = [recorder, open](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
        auto link = std::make_unique<testing_support::RecordingLink>(open(port), recorder->add(port));
        link->after_write = [recorder](std::span<const std::uint8_t> bytes) {
            // Looked up at each write, so a test can set or replace the hook after the window was
            // built.
            if (recorder->after_write) {
                recorder->after_write(bytes);
            }
        };
        return link;
    };
    return {std::move(ports), wrapped};
}

gui::LinkFactory recorded_simulated_boards(std::shared_ptr<Recorder> recorder,
                                           std::shared_ptr<sim::Faults> faults) {
    auto open = [faults](const std::string& port) {
        if (!sim::is_simulated_port(port)) {
            throw communication::LinkError("No such port: " + port);
        }
        // The faults are read at each opening, so a test that changes them between two runs
        // affects the next link.
        return sim::open_simulated_link(port, *faults);
    };
    const auto ports = [] {
        std::vector<std::string> names = sim::simulated_ports();
        for (std::string& name : sim::calibration_socket_ports()) {
            names.push_back(std::move(name));
        }
        return names;
    };
    gui::LinkFactory links = recorded(std::move(recorder), open, ports);
    // The boards open with the simulation's default seed, as the window's own do.
    links.simulated_seed = [](const std::string& port) -> std::optional<std::uint64_t> {
        return sim::is_simulated_port(port) ? std::optional<std::uint64_t>(1) : std::nullopt;
    };
    return links;
}

std::vector<Fragment> fragments(const gui::StatusLog& log) {
    std::vector<Fragment> result;
    for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next()) {
        // An empty line has no fragments and adds nothing to the result, so indexes here count
        // stretches of text, not log lines.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Fragment.
void PrintTo(const Fragment& f, std::ostream* os) {
    *os << '"' << f.text.toStdString() << '"' << (f.red ? " red" : "") << (f.meas ? " meas" : "");
}

void GuiTest::SetUp() {
    window = std::make_unique<gui::VantrelGUI>(recorded_simulated_boards(recorder, faults));
    window->setWindowTitle("Vantrel");
    // A question box would wait for a click no test gives: each screen's question is answered
    // "open" and counted instead.
    for (const auto& [type, frame] : window->frames) {
        if (auto* screen = dynamic_cast<gui::CurveScreen*>(frame)) {
            screen->work->confirm_replace = [this](QWidget*, std::size_t unsaved) {
                replace_questions.push_back(unsaved);
                return true;
            };
        }
    }
    window->show();
}

void GuiTest::TearDown() {
    // The callbacks set in SetUp write to replace_questions, which is declared after the window
    // and would be destroyed before it, so the window goes first.
    window.reset();
}

void GuiTest::choose_port(gui::MeasurementScreen& screen, const QString& port) {
    screen.port_in->showPopup();
    screen.port_in->hidePopup();
    // A port missing from the list gives index -1, which leaves nothing selected.
    screen.port_in->setCurrentIndex(screen.port_in->findText(port));
}

void GuiTest::measure_and_wait(gui::MeasurementScreen& screen) {
    QTest::mouseClick(screen.measure, Qt::LeftButton);
    wait_until_idle(screen);
}

void GuiTest::press_stop(gui::MeasurementScreen& screen) {
    // With a double-click interval of 400 ms this waits 450 ms. The run must last longer than
    // that, or the click would start a new one.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(screen.measure, Qt::LeftButton);
}

void GuiTest::wait_until_idle(gui::MeasurementScreen& screen) {
    // The wait processes events, so the run can report its end. On a timeout the assertion leaves
    // only this function, and the calling test goes on with the failure recorded.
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
    return testing_support::commands(record->bytes());
}

void fill(gui::MeasurementScreen& screen, const QString& port, Values values) {
    // Fields not named keep their text, so a second call can change just a few of them.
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
