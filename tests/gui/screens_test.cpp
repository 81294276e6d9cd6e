// The eight screens: their forms, their own range checks, what they show after a run, and one
// real run each on the simulated component they are made for.

#include "support/gui_test.h"

#include <QGridLayout>

#include <gmock/gmock.h>

#include <typeindex>

namespace gui_testing {
namespace {

using namespace gui;
using testing::ElementsAreArray;

// Reaches the screens by run-time type, so one table of cases can cover several classes, and reads
// a form back from its layout instead of from named members.
class ScreensTest : public GuiTest {
protected:
    // Shows the screen before returning it, so a test works on the one in front. The cast is
    // unchecked: `type` has to name a class derived from MeasurementScreen that the window holds
    // in `frames`. The same object comes back on each call, with its fields and log as the last
    // use left them.
    MeasurementScreen& screen(std::type_index type) {
        window->show_frame(type);
        return *static_cast<MeasurementScreen*>(window->frames.at(type));
    }
    // The texts of the form's labels, top to bottom, between the port and the clock divider.
    static QStringList own_labels(MeasurementScreen& s) {
        auto* grid = static_cast<QGridLayout*>(s.control_frame->layout());
        // The layout hands out its items by index, which need not follow the rows; the map's keys
        // put the labels in row order.
        std::map<int, QString> by_row;
        for (int i = 0; i < grid->count(); ++i) {
            // The cast gives null for inputs and buttons, which leaves just the labels.
            auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget());
            int row, column, rows, columns;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            // The title and the port label are told apart by pointer rather than by text, so
            // rewording them does not upset the result.
            if (label != nullptr && column == 0 && label != s.port_label && label != s.title) {
                by_row[row] = label->text();
            }
        }
        QStringList texts;
        for (const auto& [row, text] : by_row) {
            // The divider label ends the screen's own part of the form; it and the labels in the
            // rows below it are left out.
            if (text == "ADC clock divider") {
                break;
            }
            texts << text;
        }
        return texts;
    }
    static std::vector<double> ratio(const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (std::size_t k = 0; k < a.size(); ++k) {
            r.push_back(a[k] / b[k]);
        }
        return r;
    }
};

// One screen with its expected title and its own labels in row order.
struct FormCase {
    std::type_index type;
    const char* title;
    QStringList labels;
};

TEST_F(ScreensTest, EachScreenShowsItsTitleAndItsOwnFieldsInOrder) {
    // Texts are compared character for character, units and spacing included, so a reworded form
    // needs the same change here.
    const FormCase cases[] = {
        {typeid(VAChar),
         "VA characteristic",
         {"Current sense resistor [ohm]", "Start voltage [mV]", "Stop voltage [mV]", "Voltage step [mV]"}},
        {typeid(NPNBeta),
         "NPN transistor Beta",
         {"Base resistor [ohm]", "Collector resistor [ohm]", "Base current [mA]"}},
        {typeid(NPNH11),
         "NPN transistor h11",
         {"Base resistor [ohm]", "Collector resistor [ohm]", "Base current start[mA]",
          "Base current stop[mA]"}},
        {typeid(NPNOut),
         "NPN Output",
         {"Base resistor [ohm]", "Base current [mA]", "Collector resistor [ohm]", "Start voltage [mV]",
          "Stop voltage [mV]", "Voltage step [mV]"}},
        {typeid(NPNTrans),
         "NPN transfer",
         {"Base resistor [ohm]", "Collector resistor [ohm]", "Start voltage [mV]", "Stop voltage [mV]",
          "Voltage step [mV]"}},
        {typeid(NMOSOut),
         "N-MOS Output characteristic",
         {"Gate voltage [mV]", "Drain resistor [ohm]", "Start drain voltage [mV]", "Stop voltage [mV]",
          "Voltage step [mV]"}},
        {typeid(NMOSTrans),
         "N-MOS Transfer characteristic",
         {"Drain resistor [ohm]", "Start drain voltage [mV]", "Stop voltage [mV]", "Voltage step [mV]"}},
        {typeid(Custom),
         "Custom",
         {"DAC2 voltage [mV]", "DAC1 start voltage [mV]", "Stop voltage [mV]", "Voltage step [mV]", "X axis",
          "Y axis"}},
    };
    for (const FormCase& c : cases) {
        MeasurementScreen& s = screen(c.type);
        // The cases share the same assertions; the trace puts the screen's title into a failure
        // message.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(s.title->text(), c.title);
        EXPECT_EQ(own_labels(s), c.labels);
        // The settings common to the forms start at divider 32, average 20, buffer on and no port
        // chosen.
        EXPECT_EQ(s.clock->currentText(), "32");
        EXPECT_EQ(s.average->text(), "20");
        EXPECT_TRUE(s.buff());
        EXPECT_EQ(s.port_in->currentText(), "");
        // The cast is non-null for the screens that draw curves. Beta and h11 are expected not to
        // be among them, which leaves six of the eight.
        const bool curves = dynamic_cast<CurveScreen*>(&s) != nullptr;
        EXPECT_EQ(curves, c.type != typeid(NPNBeta) && c.type != typeid(NPNH11));
    }
}

// The members carry the field they are named after.
TEST_F(ScreensTest, MembersAreBoundToTheirFields) {
    auto& beta = window->frame<NPNBeta>();
    EXPECT_EQ(beta.collector_resistor->text(), "Collector resistor [ohm]");
    EXPECT_EQ(beta.start_label->text(), "Base current [mA]");
    auto& out = window->frame<NPNOut>();
    EXPECT_EQ(out.b_current_label->text(), "Base current [mA]");
    // Compares pointers: the member and the field looked up by key must be the very same widget,
    // not two with equal text.
    EXPECT_EQ(out.c_resistor_in, out.field_input("c_resistor"));
    auto& custom = window->frame<Custom>();
    EXPECT_EQ(custom.X_axis->currentText(), "U_0");
    EXPECT_EQ(custom.Y_axis->currentText(), "U_1");
    QStringList sources;
    for (int i = 0; i < custom.Y_axis->count(); ++i) {
        sources << custom.Y_axis->itemText(i);
    }
    // Checks the order as well as the texts; the sweep test below picks its sources by these exact
    // strings.
    EXPECT_EQ(sources, (QStringList{"U_0", "U_1", "U_2", "U_3", "U_0-U_1", "U_2-U_3"}));
    EXPECT_EQ(custom.dac2_voltage_label->text(), "DAC2 voltage [mV]");
}

// `values` go on top of a base set for the screen, if it has one. `valid` says whether the run
// must finish or be refused.
struct CheckCase {
    const char* what;
    std::type_index type;
    const char* port;
    Values values;
    bool valid;
};

// The step bounds differ by screen on purpose; so do the resistor checks.
TEST_F(ScreensTest, RangeChecksOfEachScreen) {
    // Start 100 and stop 300 make a span of 200, so the cases' steps of 199, 200 and 201 fall just
    // below, on and just above the bound. The step is left out here because each case brings its
    // own.
    const Values npn_trans = {
        {"b_resistor", "10000"}, {"c_resistor", "100"}, {"start", "100"}, {"stop", "300"}};
    const Values nmos_out = {{"g_voltage", "1700"}, {"d_resistor", "100"}, {"start", "100"}, {"stop", "300"}};
    const Values nmos_trans = {{"d_resistor", "100"}, {"start", "100"}, {"stop", "300"}};
    // The collector resistor is left to the cases, one of which sets it to 0 while the other
    // fields stay acceptable.
    const Values npn_out = {
        {"b_resistor", "10000"}, {"b_current", "0.02"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}};
    // Stop and step come from the case: with start 100, a stop of 100 gives an empty span and a
    // stop of 300 a span of 200.
    const Values custom = {{"dac2_voltage", "1000"}, {"start", "100"}};
    const CheckCase cases[] = {
        {"VA step 0",
         typeid(VAChar),
         "sim:diode",
         {{"resistor", "100"}, {"start", "0"}, {"stop", "10"}, {"step", "0"}},
         false},
        {"NPN transfer step = span", typeid(NPNTrans), "sim:npn", {{"step", "200"}}, true},
        {"NPN transfer step above span", typeid(NPNTrans), "sim:npn", {{"step", "201"}}, false},
        {"NPN transfer step 0", typeid(NPNTrans), "sim:npn", {{"step", "0"}}, false},
        {"N-MOS output step = span", typeid(NMOSOut), "sim:nmos-output", {{"step", "200"}}, false},
        {"N-MOS output step below span", typeid(NMOSOut), "sim:nmos-output", {{"step", "199"}}, true},
        {"N-MOS transfer step = span", typeid(NMOSTrans), "sim:nmos", {{"step", "200"}}, true},
        {"N-MOS transfer step 0", typeid(NMOSTrans), "sim:nmos", {{"step", "0"}}, false},
        {"NPN output collector 0", typeid(NPNOut), "sim:npn-output", {{"c_resistor", "0"}}, false},
        {"NPN output step 0",
         typeid(NPNOut),
         "sim:npn-output",
         {{"c_resistor", "100"}, {"step", "0"}},
         false},
        {"custom start = stop", typeid(Custom), "sim:loopback", {{"stop", "100"}, {"step", "1"}}, false},
        {"custom step = span", typeid(Custom), "sim:loopback", {{"stop", "300"}, {"step", "200"}}, false},
        {"custom DAC2 3301",
         typeid(Custom),
         "sim:loopback",
         {{"dac2_voltage", "3301"}, {"stop", "300"}, {"step", "100"}},
         false},
        {"h11 stop = start",
         typeid(NPNH11),
         "sim:npn",
         {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}, {"stop", "0.02"}},
         false},
        {"beta negative current",
         typeid(NPNBeta),
         "sim:npn",
         {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "-0.01"}},
         false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        MeasurementScreen& s = screen(c.type);
        // The base set goes in first and the case's values second, so a case can override a field.
        // This relies on fill leaving the fields it is not given as they are. VA, h11 and beta
        // have no base set, so their cases list all they need.
        if (c.type == typeid(NPNTrans)) {
            fill(s, c.port, npn_trans);
        } else if (c.type == typeid(NMOSOut)) {
            fill(s, c.port, nmos_out);
        } else if (c.type == typeid(NMOSTrans)) {
            fill(s, c.port, nmos_trans);
        } else if (c.type == typeid(NPNOut)) {
            fill(s, c.port, npn_out);
        } else if (c.type == typeid(Custom)) {
            fill(s, c.port, custom);
        }
        fill(s, c.port, c.values);
        // Cases reuse the same screen object, and its log would still begin with the previous
        // case's text; the startsWith and the line count below need it empty.
        s.status->clear();
        measure_and_wait(s);
        if (c.valid) {
            // Passing the check is not enough: the run has to get to its end on the simulated
            // board.
            EXPECT_TRUE(log(s).endsWith("Done.\n")) << log(s).toStdString();
        } else {
            EXPECT_TRUE(log(s).startsWith("Invalid input value!\n")) << log(s).toStdString();
            EXPECT_TRUE(log(s).contains(" breaks the rule ")) << log(s).toStdString();
            // Two line ends mean the heading and one rule, so a case must break exactly one rule,
            // and no line about measuring may follow.
            EXPECT_EQ(log(s).count('\n'), 2) << log(s).toStdString();
        }
    }
}

// The stop value is where the sweep ends and is not itself measured: 100 + 200 already reaches
// 300, which leaves the point at the start. This is the largest step the range check lets through.
TEST_F(ScreensTest, NpnTransferWithStepEqualToTheSpanMeasuresOnePoint) {
    auto& s = window->frame<NPNTrans>();
    fill(
        s, "sim:npn",
        {{"b_resistor", "10000"}, {"c_resistor", "100"}, {"start", "100"}, {"stop", "300"}, {"step", "200"}});
    measure_and_wait(s);
    ASSERT_EQ(s.X.size(), 1u);
    EXPECT_EQ(s.X[0].size(), 1u);
}

// Each case carries a complete set of values, so no base set is needed, and each screen occurs
// once.
struct LabelCase {
    std::type_index type;
    const char* port;
    Values values;
    const char* x_label;
    const char* y_label;
};

TEST_F(ScreensTest, EachCurveScreenLabelsItsAxesAfterARun) {
    const LabelCase cases[] = {
        {typeid(VAChar),
         "sim:diode",
         {{"resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}},
         "U [mV]",
         "I [mA]"},
        {typeid(NPNOut),
         "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.02"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"}},
         "U_c [mV]",
         "I_c [mA]"},
        {typeid(NPNTrans),
         "sim:npn",
         {{"b_resistor", "10000"}, {"c_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}},
         "I_b [mA]",
         "I_c [mA]"},
        {typeid(NMOSOut),
         "sim:nmos-output",
         {{"g_voltage", "1700"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}},
         "U_d [mV]",
         "I_d [mA]"},
        {typeid(NMOSTrans),
         "sim:nmos",
         {{"d_resistor", "100"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}},
         "U_g [mV]",
         "I_d [mA]"},
    };
    for (const LabelCase& c : cases) {
        // Needs a CurveScreen for its canvas; the screens listed here are among those the first
        // test expects to be curve screens.
        auto& s = static_cast<CurveScreen&>(screen(c.type));
        SCOPED_TRACE(s.title->text().toStdString());
        fill(s, c.port, c.values);
        measure_and_wait(s);
        // An exact match, possible because each screen runs once in this test and its log holds
        // nothing older.
        EXPECT_EQ(log(s), "Measuring...\nDone.\n");
        EXPECT_EQ(s.canvas->xAxis->label(), c.x_label);
        EXPECT_EQ(s.canvas->yAxis->label(), c.y_label);
    }
}

// A negative collector resistor is accepted and turns the collector currents' sign.
TEST_F(ScreensTest, NpnOutputWithANegativeCollectorResistorGivesNegativeCurrents) {
    auto& s = window->frame<NPNOut>();
    fill(s, "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.02"},
          {"c_resistor", "-100"},
          {"start", "1000"},
          {"stop", "3300"},
          {"step", "500"}});
    measure_and_wait(s);
    // One sweep gives one curve; the check also guards the index in the next line.
    ASSERT_EQ(s.Y.size(), 1u);
    EXPECT_THAT(s.Y[0], testing::Each(testing::Lt(0)));
}

// A base current that the search cannot reach: the beta screen's message in red, the board
// reset, the port released, nothing stored.
TEST_F(ScreensTest, NpnOutputWhoseSearchFailsTakesTheFailurePath) {
    auto& s = window->frame<NPNOut>();
    // A made-up curve is put in before the run, so a curve added by the failed run or a cleared
    // list would show in the size checked at the end.
    s.X = {{1}};
    s.Y = {{1}};
    // 3 mA through 1000 Ω needs 3000 mV across the resistor alone. The message puts the limit at
    // 2.8 mA, that is 2800 mV of the 3300 mV range, so the search cannot succeed.
    fill(s, "sim:npn-output",
         {{"b_resistor", "1000"},
          {"b_current", "3"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"}});
    measure_and_wait(s);
    // The fixed message, then what can be reached.
    EXPECT_EQ(log(s), "Measuring...\n" + QString::fromUtf8(measure::BETA_FAILURE_MESSAGE.data()) +
                          "The base current 3 mA cannot be reached within 0 to 3300 mV; with a 1000 Ω base "
                          "resistor the search reaches up to 2.8 mA at most\n");
    // The last fragment is the failure text, so the colour is checked there and not on the
    // "Measuring..." line before it.
    EXPECT_TRUE(fragments(*s.status).back().red);
    // RESET has to be the last command even when the run fails, so the board is not left with its
    // outputs set.
    EXPECT_EQ(last_commands().back(), "RESET");
    EXPECT_TRUE(recorder->last()->closed);
    EXPECT_EQ(s.X.size(), 1u);
}

TEST_F(ScreensTest, ThreeMilliampsThroughOneKilohmFailsAtOnceOnTheBetaScreen) {
    auto& s = window->frame<NPNBeta>();
    fill(s, "sim:npn", {{"base_resistor", "1000"}, {"collector_resistor", "100"}, {"start", "3"}});
    measure_and_wait(s);
    EXPECT_EQ(log(s), "Measuring...\n" + QString::fromUtf8(measure::BETA_FAILURE_MESSAGE.data()) +
                          "The base current 3 mA cannot be reached within 0 to 3300 mV; with a 1000 Ω base "
                          "resistor the search reaches up to 2.8 mA at most\n");
    EXPECT_TRUE(fragments(*s.status).back().red);
    // The whole exchange in order: after DAC0=0 one pair of readings is taken and RESET follows.
    // No further DAC0 step appears, which is what failing at once means here.
    EXPECT_THAT(last_commands(), ElementsAreArray({"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=0",
                                                   "ADC0", "ADC1", "RESET"}));
    EXPECT_TRUE(recorder->last()->closed);
}

// With X "U_0-U_1" and Y "U_1" every point reads ADC 0, ADC 1 and then ADC 1 again; DAC2 3300
// goes out as code 4096; the sweep waits for the circuit to settle before its first point.
TEST_F(ScreensTest, CustomSweepSendsTheSettingsThenSettlesThenReadsEachSourceAfresh) {
    auto& s = window->frame<Custom>();
    fill(s, "sim:loopback",
         {{"dac2_voltage", "3300"},
          {"start", "100"},
          {"stop", "300"},
          {"step", "100"},
          {"X", "U_0-U_1"},
          {"Y", "U_1"}});
    // Clicks directly instead of calling measure_and_wait, because the settling state has to be
    // seen while the run is still going.
    QTest::mouseClick(s.measure, Qt::LeftButton);
    // qWaitFor keeps the event loop running while it polls, so the label can change; it gives up
    // after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.progress_label->text() == "settling"; }, 20000));
    EXPECT_EQ(s.progress->maximum(), 0); // busy while settling
    // The commands can be compared only after the run has ended, since RESET comes last.
    wait_until_idle(s);
    // The board's outputs count from 0: the form's DAC2 goes out as DAC1 and its DAC1 as DAC0.
    // DAC0=0 comes before the sweep, the points are 100 and 200, and the stop of 300 is not
    // measured.
    EXPECT_THAT(last_commands(), ElementsAreArray({"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20",
                                                   "DAC1=3300", "DAC0=0", "DAC0=100", "ADC0", "ADC1", "ADC1",
                                                   "DAC0=200", "ADC0", "ADC1", "ADC1", "RESET"}));
    const auto record = recorder->last();
    // Code 4096 is 0x1000 and goes low byte first, hence 0x00 and then 0x10 after the leading
    // byte.
    const testing_support::Bytes dac2{0xD3, 0x00, 0x10};
    // std::search returns the end iterator when the sequence is absent, so this asks for the three
    // bytes in a row anywhere in what was written.
    EXPECT_NE(std::search(record->written.begin(), record->written.end(), dac2.begin(), dac2.end()),
              record->written.end());
    EXPECT_EQ(s.canvas->xAxis->label(), "U_X [mV]");
    EXPECT_EQ(s.canvas->yAxis->label(), "U_Y [mV]");
}

} // namespace
} // namespace gui_testing
