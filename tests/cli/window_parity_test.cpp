// The command line and the window run the same measurement code: for the same run on the same
// seeded simulated board they put the same bytes on the wire and write the same CSV file.

#include "cli/app.h"
#include "support/gui_test.h"
#include "support/recording_link.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

using gui_testing::GuiTest;

std::string file_bytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class WindowParity : public GuiTest {};

TEST_F(WindowParity, SameRunGivesTheSameBytesOnTheWireAndTheSameCsv) {
    QTemporaryDir dir;
    const QString window_csv = dir.filePath("window.csv"), cli_csv = dir.filePath("cli.csv");

    auto& va = window->frame<gui::VAChar>();
    window->show_frame<gui::VAChar>();
    gui_testing::fill_va(va, "sim:diode", "0", "1500", "25");
    va.X_multip_in->setText("2");
    va.Y_multip_in->setText("1e3");
    va.average->setText("7");
    va.clock->setCurrentIndex(9); // divider 64
    measure_and_wait(va);
    va.choose_csv_file = [&](QWidget*) { return window_csv; };
    va.csv_save();
    ASSERT_EQ(va.X.size(), 1u) << log(va).toStdString();

    auto recording = std::make_shared<testing_support::Recording>();
    std::ostringstream out, err;
    cli::Environment env{out,
                         err,
                         false,
                         {},
                         {},
                         [recording](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
                             return std::make_unique<testing_support::RecordingLink>(
                                 sim::open_simulated_link(port), recording);
                         }};
    const int code = cli::run({"va",
                               "--port",
                               "sim:diode",
                               "--resistor",
                               "100",
                               "--start",
                               "0",
                               "--stop",
                               "1500",
                               "--step",
                               "25",
                               "--x-multiplier",
                               "2",
                               "--y-multiplier",
                               "1e3",
                               "--average",
                               "7",
                               "--clock",
                               "64",
                               "--output",
                               cli_csv.toStdString()},
                              env);
    ASSERT_EQ(code, cli::EXIT_OK) << err.str();

    EXPECT_EQ(testing_support::hex(recording->bytes()), testing_support::hex(recorder->last()->written));
    const std::string csv = file_bytes(cli_csv);
    EXPECT_FALSE(csv.empty());
    EXPECT_EQ(csv, file_bytes(window_csv));
}

} // namespace
