#pragma once

// The window against in-process simulated boards, every link wrapped so the tests can read the
// bytes a run wrote and see that the port was released.

#include "gui/port_list.h"
#include "gui/screens.h"
#include "gui/start.h"
#include "gui/status_log.h"
#include "gui/vantrel_gui.h"
#include "plot/plot_drawing.h"
#include "sim/sim.h"
#include "support/fake_link.h"
#include "support/file_bytes.h"
#include "support/recording_link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace gui_testing {

// A file's whole contents, byte for byte, named as the window names files.
inline std::string file_bytes(const QString& path) {
    return testing_support::file_bytes(path.toStdString());
}

// What one opened link saw: its bytes, whether it was closed, and its port.
struct LinkRecord : testing_support::Recording {
    std::string port;
};

// Every link the window opened, in order. Filled on the worker thread, read after the run.
class Recorder {
public:
    std::shared_ptr<LinkRecord> add(const std::string& port);
    std::vector<std::shared_ptr<LinkRecord>> links() const;
    std::shared_ptr<LinkRecord> last() const;
    std::mutex mutex;
    // Called on the worker thread after each write has gone through, with the bytes written.
    std::function<void(std::span<const std::uint8_t>)> after_write;

private:
    std::vector<std::shared_ptr<LinkRecord>> links_;
};

// Every link `open` makes, wrapped so that `recorder` sees its bytes and its closing.
gui::LinkFactory recorded(std::shared_ptr<Recorder> recorder, measure::LinkOpener open,
                          std::function<std::vector<std::string>()> ports);

// A factory listing the simulated boards only (the machine's real ports stay untouched) and
// opening them with `faults`, unpaced unless the faults say otherwise.
gui::LinkFactory recorded_simulated_boards(std::shared_ptr<Recorder> recorder,
                                           std::shared_ptr<sim::Faults> faults);

// One stretch of the log with one look.
struct Fragment {
    QString text;
    bool red;
    bool meas; // Courier, bold
    bool operator==(const Fragment&) const = default;
};
std::vector<Fragment> fragments(const gui::StatusLog& log);
void PrintTo(const Fragment& f, std::ostream* os);

class GuiTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Picks `port` the way a user does: open the list (it refills), choose the entry.
    static void choose_port(gui::MeasurementScreen& screen, const QString& port);
    // Presses Measure and waits, with a generous bound, until the run has ended.
    static void measure_and_wait(gui::MeasurementScreen& screen);
    static void wait_until_idle(gui::MeasurementScreen& screen);
    // Presses Stop as a user does who has seen the run start: a click right after the start is
    // taken for the second half of a double click and ignored.
    static void press_stop(gui::MeasurementScreen& screen);
    static QString log(const gui::MeasurementScreen& screen);
    // The commands of the last link's bytes ("CHECK", "DAC0=100", ...).
    std::vector<std::string> last_commands() const;

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<sim::Faults> faults = std::make_shared<sim::Faults>();
    std::unique_ptr<gui::VantrelGUI> window;
    // The unsaved curves each "open anyway?" question named, in order.
    std::vector<std::size_t> replace_questions;
};

// Own field key and the text to type into it.
using Values = std::initializer_list<std::pair<std::string_view, QString>>;

// Types each text into the own field with that key (a drop-down takes the entry of that text)
// and picks `port`.
void fill(gui::MeasurementScreen& screen, const QString& port, Values values);

// Fills the VA screen with a valid form on `port`.
void fill_va(gui::VAChar& va, const QString& port, const QString& start = "0", const QString& stop = "100",
             const QString& step = "50");

} // namespace gui_testing
