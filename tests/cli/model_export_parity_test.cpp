// The window's Export model... and the command line's --spice write the same cards, byte for
// byte but for the day they were made, for the same run on the same seeded simulated board: a
// plain run with multipliers, and a family with one card per curve.

#include "cli/app.h"
#include "gui/model_export.h"
#include "support/gui_test.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

using gui_testing::file_bytes;
using gui_testing::GuiTest;

// The cards with the day they were made left out.
std::string undated(const std::string& text) {
    // Only a date that follows " on " and ends its line is replaced. Any other difference,
    // including a date elsewhere, still makes the comparison fail.
    return QString::fromStdString(text)
        .replace(QRegularExpression(" on \\d{4}-\\d{2}-\\d{2}\\n"), " on DATE\n")
        .toStdString();
}

// Each test measures the same settings twice, once in the window and once through cli::run, and
// compares the two files. The settings are written out separately for each side, so a change to
// one has to be made to the other.
class ModelExportParity : public GuiTest {
protected:
    // The screen's cards of its last run, as its button writes them.
    static std::string export_window(gui::CurveScreen& s, const QString& path) {
        // Replaces the file dialog with a fixed answer, so the click below does not wait for a
        // user.
        s.model_export->choose_file = [path](QWidget*) { return path; };
        QTest::mouseClick(s.model_export->button, Qt::LeftButton);
        // The export may still be running after the click. Waiting for busy() to clear, for up to
        // 20 seconds, keeps the file from being read half written.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s.model_export->busy(); }, 20000));
        EXPECT_TRUE(log(s).contains("Model saved as " + path)) << log(s).toStdString();
        return file_bytes(path);
    }
    static std::string export_cli(std::vector<std::string> args, const QString& path) {
        // The cards go to the path, and the curves to standard output, which is the out stream
        // below.
        args.insert(args.end(), {"--output", "-", "--spice", path.toStdString()});
        std::ostringstream out, err;
        // Filled by position, so a change to the order of the Environment members has to be
        // followed here.
        cli::Environment env{out, err, false, {}, {}, {}};
        EXPECT_EQ(cli::run(args, env), cli::EXIT_OK) << err.str();
        return file_bytes(path);
    }
};

TEST_F(ModelExportParity, ARunWithMultipliersGivesTheSameCard) {
    QTemporaryDir dir;
    auto& va = window->frame<gui::VAChar>();
    window->show_frame<gui::VAChar>();
    gui_testing::fill_va(va, "sim:diode", "0", "3300", "10");
    va.X_multip_in->setText("2");
    va.Y_multip_in->setText("1e3");
    va.average->setText("7");
    // Chosen by position in the list, so it must stay in step with --clock 64 below if the list
    // changes.
    va.clock->setCurrentIndex(9); // divider 64
    measure_and_wait(va);
    ASSERT_EQ(va.X.size(), 1u) << log(va).toStdString();
    const std::string window_cards = export_window(va, dir.filePath("window.lib"));

    const std::string cli_cards = export_cli(
        {"va",        "--simulate", "--port",  "sim:diode", "--resistor",     "100", "--start",        "0",
         "--stop",    "3300",       "--step",  "10",        "--x-multiplier", "2",   "--y-multiplier", "1e3",
         "--average", "7",          "--clock", "64"},
        dir.filePath("cli.lib"));
    // Two empty or equally wrong files would compare as equal, so the text is first checked for a
    // real diode card.
    EXPECT_NE(window_cards.find(".model VA_1 D(IS="), std::string::npos) << window_cards;
    EXPECT_EQ(undated(window_cards), undated(cli_cards));
}

TEST_F(ModelExportParity, AFamilyGivesTheSameCardPerCurve) {
    QTemporaryDir dir;
    auto& nmos = window->frame<gui::NMOSOut>();
    window->show_frame<gui::NMOSOut>();
    // Two curves from 1700 with a step of 200 are 1700 and 1900, which the command line below
    // writes as 1700:1900:200.
    gui_testing::fill(nmos, "sim:nmos-output",
                      {{"g_voltage", "1700"},
                       {"d_resistor", "100"},
                       {"start", "0"},
                       {"stop", "3300"},
                       {"step", "10"},
                       {"curves", "2"},
                       {"g_voltage_step", "200"}});
    measure_and_wait(nmos);
    ASSERT_EQ(nmos.X.size(), 2u) << log(nmos).toStdString();
    const std::string window_cards = export_window(nmos, dir.filePath("window.lib"));

    const std::string cli_cards = export_cli({"nmos-output", "--simulate", "--port", "sim:nmos-output",
                                              "--gate-voltage", "1700:1900:200", "--drain-resistor", "100",
                                              "--start", "0", "--stop", "3300", "--step", "10"},
                                             dir.filePath("cli.lib"));
    // The suffix _2 proves that the second curve has a card of its own, which equality alone would
    // not show.
    EXPECT_NE(window_cards.find(".model NMOS_OUTPUT_2 NMOS("), std::string::npos) << window_cards;
    EXPECT_EQ(undated(window_cards), undated(cli_cards));
}

} // namespace
