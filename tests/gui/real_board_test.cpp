// The window meeting real boards: port lists that describe each port, port settings kept for each
// board (the wait after opening a board that restarts, the DTR choice), a run on a slow link that
// says why, and a family whose board went away, found again and finished into the same work, on
// the in-process boards and on vantrel-board-sim behind its alias.

#include "support/board_sim.h"
#include "support/gui_test.h"

#include "communication/communication.h"
#include "gui/port_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

namespace gui_testing {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

class RealBoardTest : public GuiTest {
protected:
    // The window on `links` instead of the fixture's.
    void use(LinkFactory links) {
        window = std::make_unique<VantrelGUI>(std::move(links));
        window->show();
    }
    template <class Screen> Screen& show() {
        window->show_frame<Screen>();
        return window->frame<Screen>();
    }
    // Opens the port settings for the port chosen on `screen` and sets them as a user would.
    static void set_port(MeasurementScreen& screen, int wait_ms, int dtr_entry = 0) {
        screen.show_port_settings();
        ASSERT_TRUE(screen.port_panel->isVisible());
        screen.port_panel->wait_in->setValue(wait_ms);
        screen.port_panel->dtr_in->setCurrentIndex(dtr_entry);
        screen.port_panel->hide();
    }
    // The N-MOS output family of three curves, ten points each (7 bytes of configuration and 63 for
    // each curve).
    void fill_family(NMOSOut& nmos, const QString& port) {
        fill(nmos, port,
             {{"g_voltage", "1600"},
              {"d_resistor", "100"},
              {"start", "0"},
              {"stop", "300"},
              {"step", "30"},
              {"curves", "3"},
              {"g_voltage_step", "200"}});
    }
};

// Two names for one board behind a USB-serial bridge, as before and after a replug: the same
// stable name and serial number. Both open the in-process resistor board with the test's faults.
LinkFactory replugged_names(std::shared_ptr<Recorder> recorder, std::shared_ptr<sim::Faults> faults,
                            std::shared_ptr<std::vector<communication::OpenOptions>> opened_with) {
    const auto board = [faults](const std::string&) {
        return sim::open_simulated_link("sim:resistor", *faults);
    };
    LinkFactory links = recorded(std::move(recorder), board, [] {
        return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"};
    });
    links.describe = [](const std::vector<std::string>& names) {
        std::vector<communication::PortInfo> infos;
        for (const std::string& name : names) {
            infos.push_back({.name = name,
                             .device = name,
                             .manufacturer = "FTDI",
                             .description = "FT232R USB UART",
                             .serial_number = "A10K3ZP",
                             .stable_name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZP-if00-port0"});
        }
        return infos;
    };
    links.open_with = [open = links.open, opened_with](const std::string& port,
                                                       const communication::OpenOptions& opening) {
        opened_with->push_back(opening);
        return open(port);
    };
    return links;
}

TEST_F(RealBoardTest, PortListsShowWhatTheSystemTellsBesideEachName) {
    auto opened_with = std::make_shared<std::vector<communication::OpenOptions>>();
    use(replugged_names(recorder, faults, opened_with));
    VAChar& va = show<VAChar>();
    va.port_in->showPopup();
    va.port_in->hidePopup();
    ASSERT_EQ(va.port_in->count(), 2);
    EXPECT_EQ(va.port_in->itemText(0), "/dev/ttyUSB0") << "the name is what opens the port";
    const QString described = "FTDI FT232R USB UART, serial A10K3ZP · stable name "
                              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZP-if00-port0";
    EXPECT_EQ(va.port_in->description(0), described);
    EXPECT_EQ(va.port_in->itemData(0, Qt::ToolTipRole).toString(), described);
    EXPECT_EQ(va.port_in->currentIndex(), -1) << "opening the list still forgets the choice";
}

// A board that restarts when its port opens fails the check at once, and the log names the
// setting; with a wait after opening it is measured, and the wait is kept for the board, so it
// holds when the board comes back under another name.
TEST_F(RealBoardTest, AWaitAfterOpeningIsKeptForTheBoardWhateverItsPortIsCalled) {
    auto opened_with = std::make_shared<std::vector<communication::OpenOptions>>();
    use(replugged_names(recorder, faults, opened_with));
    faults->restart_on_open = 1500ms;
    VAChar& va = show<VAChar>();
    fill_va(va, "/dev/ttyUSB0");
    measure_and_wait(va);
    EXPECT_THAT(log(va).toStdString(),
                HasSubstr("Incompatible device!\nthe board did not answer the identity "
                          "check within 0.2 s; it may be restarting after the port "
                          "opened"));
    EXPECT_THAT(log(va).toStdString(),
                HasSubstr("a Wait after opening of 2000 ms (Port settings, beside the port)"));

    set_port(va, 2000);
    va.status->clear();
    fill_va(va, "/dev/ttyUSB1"); // plugged in again: another name, the same board
    va.show_port_settings();
    EXPECT_EQ(va.port_panel->wait_in->value(), 2000);
    EXPECT_THAT(va.port_panel->about->text().toStdString(),
                HasSubstr("Kept for the board known as /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZP"));
    va.port_panel->hide();
    measure_and_wait(va);
    EXPECT_EQ(log(va), "Measuring...\nDone.\n");
    EXPECT_THAT(last_commands(), ElementsAre("CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=1",
                                             "ADC0", "ADC1", "DAC0=51", "ADC0", "ADC1", "DAC0=0", "RESET"))
        << "the wait adds no byte";
    EXPECT_TRUE(opened_with->empty()) << "DTR as the system sets it: the port opens as it always did";

    // The record knows the board.
    EXPECT_EQ(va.model.curves().back().port, "/dev/ttyUSB1");
    EXPECT_EQ(va.model.curves().back().board_serial, "A10K3ZP");
    EXPECT_EQ(va.model.curves().back().port_stable_name,
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZP-if00-port0");
}

TEST_F(RealBoardTest, TheDtrChoiceOpensThePortWithIt) {
    auto opened_with = std::make_shared<std::vector<communication::OpenOptions>>();
    use(replugged_names(recorder, faults, opened_with));
    VAChar& va = show<VAChar>();
    fill_va(va, "/dev/ttyUSB0");
    for (const auto& [entry, dtr] : {std::pair{1, true}, std::pair{2, false}}) {
        set_port(va, 0, entry);
        measure_and_wait(va);
        ASSERT_FALSE(opened_with->empty());
        EXPECT_EQ(opened_with->back().dtr, dtr);
    }
}

TEST_F(RealBoardTest, BoardsAreRememberedInTheirFileAndAFifoInItsPlaceIsNotWaitedFor) {
    QTemporaryDir folder;
    const QString file = folder.filePath("config/boards.json");
    {
        BoardMemory memory(file);
        memory.remember("/dev/serial/by-id/usb-X", {2000ms, true});
        memory.remember("serial A1", {500ms, std::nullopt});
        memory.remember("serial A1", {}); // back to the defaults: forgotten
    }
    const BoardMemory again(file);
    EXPECT_EQ(again.settings_for("/dev/serial/by-id/usb-X"), (PortSettings{2000ms, true}));
    EXPECT_EQ(again.settings_for("serial A1"), PortSettings{});

    const QString fifo = folder.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(BoardMemory(fifo).settings_for("/dev/serial/by-id/usb-X"), PortSettings{});
}

// A 330-point sweep behind a 16 ms latency timer ends with its time per point and the cause.
TEST_F(RealBoardTest, ARunOnASlowLinkSaysItsTimePerPointAndTheLatencyTimer) {
    faults->latency = 16ms;
    VAChar& va = show<VAChar>();
    fill_va(va, "sim:diode", "0", "3300", "10");
    measure_and_wait(va);
    EXPECT_EQ(log(va),
              "Measuring...\nDone.\n32 ms per point; the link allows 2.2 ms — the port's USB-serial latency "
              "timer is 16 ms, and every answer waits for it (README: Slow sweeps)\n");
    EXPECT_EQ(va.X.front().size(), 330u);
}

// The window's own simulated boards with a replug: the family keeps its first curve, the board is
// found at once (a simulated board keeps its name), and the rest of the family joins the same
// work, Hold or not.
TEST_F(RealBoardTest, AFamilyWhoseBoardWentAwayIsFinishedWhenItIsBack) {
    use(with_simulated_boards({}, SimulatedKnobs{.replug_after = 100}));
    NMOSOut& nmos = show<NMOSOut>();
    fill_family(nmos, "sim:nmos-output");
    nmos.hold_check->setChecked(false);
    measure_and_wait(nmos);
    EXPECT_TRUE(log(nmos).endsWith(
        "Connection to the device lost!\nThe port went away during curve 2 of 3; curve 1 kept.\n"))
        << log(nmos).toStdString();
    ASSERT_EQ(nmos.X.size(), 1u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return nmos.continue_run->isVisible(); }, 5000));
    EXPECT_TRUE(log(nmos).endsWith("The board is back on sim:nmos-output.\n")) << log(nmos).toStdString();
    EXPECT_EQ(nmos.continue_run->text(), "Measure the remaining curves 2–3");
    EXPECT_EQ(nmos.port_in->currentText(), "sim:nmos-output");

    QTest::mouseClick(nmos.continue_run, Qt::LeftButton);
    wait_until_idle(nmos);
    EXPECT_TRUE(log(nmos).endsWith("Measuring...\nDone.\n")) << log(nmos).toStdString();
    EXPECT_FALSE(nmos.continue_run->isVisible());
    EXPECT_THAT(nmos.labels, ElementsAre("U_g = 1600 mV", "U_g = 1800 mV", "U_g = 2000 mV"));
    ASSERT_EQ(nmos.model.curves().size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(std::get<double>(nmos.model.curves()[j].settings.at("gate-voltage")), 1600 + 200.0 * j);
        EXPECT_EQ(nmos.X[j].size(), 10u);
    }
}

// The same on vantrel-board-sim: it goes away mid-family and comes back on a new terminal behind
// its alias, where the window finds it.
TEST_F(RealBoardTest, AReplugBoardIsFoundAgainByItsAlias) {
    QTemporaryDir folder;
    const std::string alias = folder.filePath("board").toStdString();
    testing_support::BoardSim board({"--model", "nmos-output", "--replug-after", "100", "--alias", alias});
    ASSERT_FALSE(board.path().empty());
    LinkFactory links{[alias] { return std::vector<std::string>{alias}; }, communication::open_serial_link};
    links.describe = [](const std::vector<std::string>& names) {
        return communication::describe_ports(names);
    };
    links.open_with = communication::open_serial_link_with;
    links.find = [](const communication::BoardIdentity& b) { return communication::find_board(b); };
    use(links);

    NMOSOut& nmos = show<NMOSOut>();
    const QString name = QString::fromStdString(alias);
    fill_family(nmos, name);
    measure_and_wait(nmos);
    EXPECT_TRUE(log(nmos).endsWith("The port went away during curve 2 of 3; curve 1 kept.\n"))
        << log(nmos).toStdString();

    const std::string back = board.next_line();
    ASSERT_FALSE(back.empty()) << "the board did not come back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return nmos.continue_run->isVisible(); }, 5000));
    EXPECT_TRUE(
        log(nmos).endsWith("The board is back on " + name + " (now " + QString::fromStdString(back) + ").\n"))
        << log(nmos).toStdString();
    QTest::mouseClick(nmos.continue_run, Qt::LeftButton);
    wait_until_idle(nmos);
    EXPECT_TRUE(log(nmos).endsWith("Measuring...\nDone.\n")) << log(nmos).toStdString();
    EXPECT_EQ(nmos.X.size(), 3u);
    EXPECT_EQ(nmos.model.curves().back().port_stable_name, alias);
}

} // namespace
} // namespace gui_testing
