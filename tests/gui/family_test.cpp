// Families of curves in the window: the count and step fields of the three screens that have
// them, one run measuring every curve with its label, Stop keeping the finished curves, and a
// count of one being the plain run byte for byte.

#include "support/gui_test.h"

#include "communication/commands.h"
#include "gui/sweep_options.h"
#include "measure/run.h"

#include <QComboBox>
#include <QGridLayout>

#include <gmock/gmock.h>

#include <semaphore>
#include <typeindex>

namespace gui_testing {
namespace {

using namespace gui;
using testing::ElementsAre;

class FamilyTest : public GuiTest {
protected:
    template <class Screen> Screen& show() {
        window->show_frame<Screen>();
        return window->frame<Screen>();
    }
    // The label texts of the form's first column, top to bottom.
    static QStringList column_labels(MeasurementScreen& s) {
        auto* grid = static_cast<QGridLayout*>(s.control_frame->layout());
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row) {
            const QLayoutItem* item = grid->itemAtPosition(row, 0);
            if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
                label && label != s.title) {
                texts << label->text();
            }
        }
        return texts;
    }
    static std::size_t count(const std::vector<std::string>& commands, const std::string& command) {
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
    }
};

struct FieldsCase {
    std::type_index type;
    const char* step_label; // empty: the screen has no family
    const char* step_text;
};

// Below the averaging, with their starting texts (Tab reaches them in row order: window_test).
TEST_F(FamilyTest, OnlyTheThreeOutputScreensShowTheCountAndStepBelowTheAveraging) {
    const FieldsCase cases[] = {
        {typeid(VAChar), "", ""},    {typeid(NPNBeta), "", ""},
        {typeid(NPNH11), "", ""},    {typeid(NPNOut), "Base current step [mA]", "0.01"},
        {typeid(NPNTrans), "", ""},  {typeid(NMOSOut), "Gate voltage step [mV]", "200"},
        {typeid(NMOSTrans), "", ""}, {typeid(Custom), "DAC2 step [mV]", "500"},
    };
    for (const FieldsCase& c : cases) {
        window->show_frame(c.type);
        auto& s = *static_cast<MeasurementScreen*>(window->frames.at(c.type));
        SCOPED_TRACE(s.title->text().toStdString());
        const QStringList labels = column_labels(s);
        const auto averaging = labels.indexOf("Averaging");
        ASSERT_GE(averaging, 0);
        EXPECT_EQ(labels.contains("Curves"), *c.step_label != '\0');
        if (*c.step_label == '\0') {
            EXPECT_EQ(s.field_input(measure::CURVES_KEY), nullptr);
            continue;
        }
        EXPECT_EQ(labels.mid(averaging + 1, 2), (QStringList{"Curves", c.step_label}));
        auto* curves = qobject_cast<QLineEdit*>(s.field_input(measure::CURVES_KEY));
        auto* step = qobject_cast<QLineEdit*>(s.field_input(s.measurement().family->increment.key));
        ASSERT_TRUE(curves && step);
        EXPECT_EQ(curves->text(), "1");
        EXPECT_EQ(step->text(), c.step_text);
    }
}

struct RefusalCase {
    const char* what;
    Values values;
    const char* why;
};

// Every curve is checked before the port is opened; the second line says, in the form's words,
// which field is refused and why: for a curve out of range, where it would be.
TEST_F(FamilyTest, AFamilyWhoseCountOrLastCurveBreaksARuleIsRefusedBeforeAnyByte) {
    auto& nmos = show<NMOSOut>();
    const Values form = {
        {"g_voltage", "2500"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}};
    const RefusalCase cases[] = {
        {"the sixth gate voltage above 3300",
         {{"curves", "8"}, {"g_voltage_step", "200"}},
         "Gate voltage step [mV]: curve 6 would be at 3500 mV (at most 3300)"},
        {"a listed gate voltage above 3300",
         {{"g_voltage", "2500, 3000, 3400"}},
         "Gate voltage [mV]: curve 3 would be at 3400 mV (at most 3300)"},
        {"a listed gate voltage that is not whole",
         {{"g_voltage", "2500, 2600.5"}},
         "Gate voltage [mV]: '2600.5' is not a whole number"},
        {"a decimal comma, or two gate voltages without a space",
         {{"g_voltage", "2,5"}},
         "Gate voltage [mV]: '2,5' could be one value with a decimal comma or a list of two: write 2.5 for "
         "the one, or 2, 5 for the two"},
        {"a range with a step of 0",
         {{"g_voltage", "2500:3000:0"}},
         "Gate voltage [mV]: '2500:3000:0' has a step of 0"},
        {"no curves",
         {{"curves", "0"}, {"g_voltage_step", "200"}},
         "Curves: 0 breaks the rule 1 <= curves <= 100"},
        {"too many curves",
         {{"curves", "101"}, {"g_voltage_step", "0"}},
         "Curves: 101 breaks the rule 1 <= curves <= 100"},
        {"a count that is not whole",
         {{"curves", "2.5"}, {"g_voltage_step", "0"}},
         "Curves: '2.5' is not a whole number"},
        {"a step that is not whole",
         {{"curves", "1"}, {"g_voltage_step", "x"}},
         "Gate voltage step [mV]: 'x' is not a whole number"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        nmos.status->clear();
        fill(nmos, "sim:nmos-output", form);
        fill(nmos, "sim:nmos-output", {{"curves", "1"}, {"g_voltage_step", "200"}});
        fill(nmos, "sim:nmos-output", c.values);
        measure_and_wait(nmos);
        EXPECT_EQ(log(nmos), QString("Invalid input value!\n") + c.why + "\n");
    }
    auto& npn = show<NPNOut>();
    fill(npn, "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.02"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"},
          {"curves", "4"},
          {"b_current_step", "-0.01"}});
    measure_and_wait(npn);
    EXPECT_EQ(log(npn),
              "Invalid input value!\nBase current step [mA]: curve 4 would be at -0.01 mA (at least 0)\n");
    npn.status->clear();
    fill(npn, "sim:npn-output", {{"b_current", "0,02"}, {"b_current_step", "0.01"}});
    measure_and_wait(npn);
    EXPECT_EQ(log(npn),
              "Invalid input value!\nBase current [mA]: '0,02' could be one value with a decimal comma "
              "or a list of two: write 0.02 for the one, or 0, 02 for the two\n");
    EXPECT_TRUE(recorder->links().empty());
}

struct FamilyCase {
    std::type_index type;
    const char* port;
    Values values;
    std::vector<std::string> labels; // a prefix for NPN output: the flowing current is measured
};

// One check, one configuration and one reset for the whole family; higher control, higher plateau.
TEST_F(FamilyTest, AThreeCurveFamilyStoresLabelledCurvesInPhysicalOrderWithALegend) {
    const FamilyCase cases[] = {
        {typeid(NPNOut),
         "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.01"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "3000"},
          {"step", "100"},
          {"curves", "3"},
          {"b_current_step", "0.01"}},
         {"I_b = 0.0", "I_b = 0.0", "I_b = 0.0"}},
        {typeid(NMOSOut),
         "sim:nmos-output",
         {{"g_voltage", "1600"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "3300"},
          {"step", "100"},
          {"curves", "3"},
          {"g_voltage_step", "200"}},
         {"U_g = 1600 mV", "U_g = 1800 mV", "U_g = 2000 mV"}},
        // The loopback's A1 sits on DAC 1 (the stepped DAC2 level): flat lines, one above the other.
        {typeid(Custom),
         "sim:loopback",
         {{"dac2_voltage", "500"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"},
          {"X", "U_0"},
          {"Y", "U_1"},
          {"curves", "3"},
          {"dac2_voltage_step", "500"}},
         {"DAC2 = 500 mV", "DAC2 = 1000 mV", "DAC2 = 1500 mV"}},
    };
    for (const FamilyCase& c : cases) {
        window->show_frame(c.type);
        auto& s = *static_cast<CurveScreen*>(window->frames.at(c.type));
        SCOPED_TRACE(s.title->text().toStdString());
        fill(s, c.port, c.values);
        measure_and_wait(s);
        EXPECT_EQ(log(s), "Measuring...\nDone.\n");
        ASSERT_EQ(s.X.size(), 3u);
        ASSERT_EQ(s.labels.size(), 3u);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_THAT(s.labels[j], testing::StartsWith(c.labels[j]));
            ASSERT_FALSE(s.Y[j].empty());
            if (j > 0) {
                EXPECT_GT(s.Y[j].back(), s.Y[j - 1].back() * 1.2) << "curve " << j;
            }
        }
        EXPECT_TRUE(s.canvas->legend->visible());
        EXPECT_EQ(s.canvas->curve_legend().entries().size(), 3u);
        const auto commands = last_commands();
        EXPECT_EQ(count(commands, "CHECK"), 1u);
        EXPECT_EQ(count(commands, "RESET"), 1u);
        EXPECT_EQ(commands.back(), "RESET");
        EXPECT_EQ(s.progress->isVisible(), false);
    }
}

// A family replaces the stored curves when Hold is clear, as a single run does.
TEST_F(FamilyTest, WithoutHoldTheFamilyReplacesTheStore) {
    auto& nmos = show<NMOSOut>();
    const Values form = {
        {"g_voltage", "1600"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}};
    fill(nmos, "sim:nmos-output", form);
    measure_and_wait(nmos);
    nmos.hold_check->setChecked(false);
    fill(nmos, "sim:nmos-output", {{"curves", "2"}});
    measure_and_wait(nmos);
    EXPECT_EQ(nmos.labels, (std::vector<std::string>{"U_g = 1600 mV", "U_g = 1800 mV"}));
    EXPECT_EQ(nmos.X.size(), 2u);
}

// The worker is held as the second curve begins (its gate is set), the first curve reaches the
// store, then Stop: the first stays, the second is lost, and the board is reset.
TEST_F(FamilyTest, StopMidFamilyKeepsTheFinishedCurves) {
    std::binary_semaphore reached{0};
    std::binary_semaphore go_on{0};
    int gate_sets = 0; // touched on the worker thread only
    recorder->after_write = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() == 1 && bytes[0] == communication::MSG_SET_VOLTAGE[1] && ++gate_sets == 2) {
            reached.release();
            go_on.acquire();
        }
    };
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1600"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "1000"},
          {"step", "100"},
          {"curves", "3"},
          {"g_voltage_step", "200"}});
    QTest::mouseClick(nmos.measure, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.try_acquire(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nmos.X.size() == 1; }, 20000));
    EXPECT_EQ(nmos.progress->maximum(), 3 * 10); // the bar spans the family: 10 set-points a curve
    EXPECT_GE(nmos.progress->value(), 10);
    press_stop(nmos);
    go_on.release();
    wait_until_idle(nmos);
    EXPECT_EQ(log(nmos), "Measuring...\nMeasurement stopped.\n");
    EXPECT_EQ(nmos.progress_label->text(), "1 of 3 curves kept");
    EXPECT_EQ(nmos.labels, std::vector<std::string>{"U_g = 1600 mV"});
    EXPECT_EQ(nmos.X.size(), 1u);
    EXPECT_EQ(nmos.canvas->drawn_curves().size(), 1u);
    EXPECT_EQ(last_commands().back(), "RESET");
    EXPECT_TRUE(recorder->last()->closed);
}

// The third base current is out of the search's reach: the curve says so by its number, and the
// two finished curves are kept, as Stop keeps them; the board is reset and the port released.
TEST_F(FamilyTest, ACurveThatCannotBeMeasuredNamesItselfAndTheFinishedCurvesAreKept) {
    auto& npn = show<NPNOut>();
    fill(npn, "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.1"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"},
          {"curves", "4"},
          {"b_current_step", "0.1"}});
    measure_and_wait(npn);
    EXPECT_EQ(
        log(npn),
        "Measuring...\n" + QString::fromUtf8(measure::BETA_FAILURE_MESSAGE.data()) +
            "curve 3 of 4: base current 0.3 mA cannot be reached within 0 to 3300 mV; with a 10000 Ω base "
            "resistor the search reaches up to 0.28 mA at most\n");
    EXPECT_TRUE(fragments(*npn.status).back().red);
    ASSERT_EQ(npn.X.size(), 2u);
    EXPECT_THAT(npn.labels, ElementsAre(testing::EndsWith("(set 0.100)"), testing::EndsWith("(set 0.200)")));
    EXPECT_EQ(npn.model.curves().size(), 2u);
    EXPECT_EQ(npn.canvas->curve_legend().entries().size(), 2u);
    EXPECT_EQ(last_commands().back(), "RESET");
    EXPECT_TRUE(recorder->last()->closed);
}

// A list or a range typed in the stepped field, as the command line takes it, is the family;
// the count and the step are not used meanwhile.
TEST_F(FamilyTest, AListOrARangeTypedInTheSteppedFieldGivesTheCurves) {
    auto& nmos = show<NMOSOut>();
    auto* curves = nmos.field_input(measure::CURVES_KEY);
    auto* step = nmos.field_input("g_voltage_step");
    const Values form = {{"d_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}};
    struct Case {
        const char* typed;
        std::vector<std::string> labels;
    } const cases[] = {
        {"1600, 1800, 2100", {"U_g = 1600 mV", "U_g = 1800 mV", "U_g = 2100 mV"}},
        {"2000:1600:-200", {"U_g = 2000 mV", "U_g = 1800 mV", "U_g = 1600 mV"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        nmos.clear_char();
        fill(nmos, "sim:nmos-output", form);
        fill(nmos, "sim:nmos-output", {{"g_voltage", c.typed}, {"curves", "1"}});
        EXPECT_FALSE(curves->isEnabled());
        EXPECT_FALSE(step->isEnabled());
        measure_and_wait(nmos);
        EXPECT_TRUE(log(nmos).endsWith("Measuring...\nDone.\n")) << log(nmos).toStdString();
        EXPECT_EQ(nmos.labels, c.labels);
        EXPECT_FALSE(curves->isEnabled()); // the end of the run leaves them as the list wants
    }
    fill(nmos, "sim:nmos-output", {{"g_voltage", "1600"}});
    EXPECT_TRUE(curves->isEnabled());
    EXPECT_TRUE(step->isEnabled());
}

// The same family measured again with Hold: each curve keeps a name of its own.
TEST_F(FamilyTest, AFamilyMeasuredAgainWithHoldNamesItsCurvesApart) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1600, 1800"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"}});
    for (int run = 0; run < 3; ++run) {
        measure_and_wait(nmos);
    }
    EXPECT_EQ(nmos.labels,
              (std::vector<std::string>{"U_g = 1600 mV", "U_g = 1800 mV", "U_g = 1600 mV (2)",
                                        "U_g = 1800 mV (2)", "U_g = 1600 mV (3)", "U_g = 1800 mV (3)"}));
}

// A board lost part-way keeps the curves the family finished, and says so; the curve it was
// measuring is no measurement.
TEST_F(FamilyTest, ABoardUnpluggedMidFamilyKeepsTheCurvesItFinished) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1600"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}});
    measure_and_wait(nmos);
    faults->unplug_after_bytes = 40; // the first curve is finished by then, the second is not
    fill(nmos, "sim:nmos-output", {{"curves", "3"}});
    measure_and_wait(nmos);
    EXPECT_TRUE(log(nmos).endsWith("Measuring...\nConnection to the device lost!\nThe port went away during "
                                   "curve 2 of 3; curve 1 kept.\n"))
        << log(nmos).toStdString();
    ASSERT_EQ(nmos.X.size(), 2u) << "the curve held from before, and the family's first";
    ASSERT_EQ(nmos.labels.size(), 2u);
    EXPECT_EQ(nmos.labels[1], "U_g = 1600 mV");
    EXPECT_EQ(nmos.model.curves().size(), 2u);
}

// Curves = 1, whatever the step says, is the plain run: the bytes of the measurement's own
// procedure on the same board, one unlabelled curve, no legend.
TEST_F(FamilyTest, OneCurveIsThePlainRunByteForByte) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1700"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "600"},
          {"step", "50"},
          {"g_voltage_step", "999"}});
    measure_and_wait(nmos);

    const measure::Measurement& m = measure::nmos_output_measurement();
    measure::FormValues values;
    for (auto [key, value] : {std::pair{"g_voltage", 1700.0},
                              {"d_resistor", 100.0},
                              {"start", 0.0},
                              {"stop", 600.0},
                              {"step", 50.0},
                              {"average", 20.0}}) {
        values.set(key, value);
    }
    auto plain = std::make_shared<testing_support::Recording>();
    measure::RunRequest request;
    request.open = [plain](const std::string& port) {
        return std::make_unique<testing_support::RecordingLink>(sim::open_simulated_link(port), plain);
    };
    request.port = "sim:nmos-output";
    request.job = [&](communication::SerialLink& ser, const measure::Pause& pause) {
        m.run(ser, values, {}, pause);
    };
    ASSERT_EQ(measure::run_measurement(request).outcome, measure::RunOutcome::Done);

    EXPECT_EQ(recorder->last()->bytes(), plain->bytes());
    EXPECT_EQ(log(nmos), "Measuring...\nDone.\n");
    ASSERT_EQ(nmos.X.size(), 1u);
    EXPECT_TRUE(nmos.labels.empty());
    EXPECT_FALSE(nmos.canvas->legend->visible());
}

} // namespace
// Direction both measures the curve up and then down: two curves named so, the down sweep's
// set-points falling, and the largest difference between them in the log. A family or a single
// value has no one curve to sweep twice and is refused before the board is opened.
TEST_F(FamilyTest, BothDirectionsMeasureOneCurveUpThenDownAndStateTheirDifference) {
    auto& va = show<VAChar>();
    fill_va(va, "sim:diode", "0", "1000", "250");
    va.sweep_panel->direction_in->setCurrentText("both");
    measure_and_wait(va);
    EXPECT_EQ(va.labels, (std::vector<std::string>{"up", "down"}));
    ASSERT_EQ(va.X.size(), 2u);
    EXPECT_EQ(va.X[0].size(), va.X[1].size());
    std::vector<int> set_points; // the DAC codes as sent, the closing 0 left out
    for (const std::string& command : last_commands()) {
        if (command.starts_with("DAC0=") && command != "DAC0=0") {
            set_points.push_back(std::stoi(command.substr(5)));
        }
    }
    ASSERT_EQ(set_points.size(), 2 * va.X[0].size());
    const auto half = set_points.begin() + static_cast<std::ptrdiff_t>(va.X[0].size());
    EXPECT_TRUE(std::is_sorted(set_points.begin(), half));
    EXPECT_TRUE(std::equal(set_points.begin(), half, std::make_reverse_iterator(set_points.end())))
        << "down walks the same set-points back";
    EXPECT_TRUE(log(va).contains("Hysteresis")) << log(va).toStdString();
    EXPECT_TRUE(log(va).startsWith("Measuring...\nDone.\n")) << log(va).toStdString();

    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1600"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"},
          {"curves", "2"},
          {"g_voltage_step", "200"}});
    nmos.sweep_panel->direction_in->setCurrentText("both");
    const std::size_t opened = recorder->links().size();
    measure_and_wait(nmos);
    EXPECT_TRUE(log(nmos).startsWith("Invalid input value!\nDirection both sweeps one curve up and down; "
                                     "the form asks for a family of 2 curves"))
        << log(nmos).toStdString();
    EXPECT_EQ(recorder->links().size(), opened);
}

} // namespace gui_testing
