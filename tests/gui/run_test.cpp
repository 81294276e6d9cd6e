// The run behind the Measure button: form checks, each catch point's message, the bytes of a
// run, Stop, a board unplugged mid-sweep and a window closed mid-run.

#include "support/gui_test.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

#include "communication/commands.h"
#include "communication/errors.h"

#include <gmock/gmock.h>

#include <semaphore>

namespace gui_testing {
namespace {

using namespace gui;
using testing::ElementsAre;

// The second member is the red flag, so comparing with this fragment checks the colour of the line
// as well as its wording.
const Fragment INVALID{"Invalid input value!", true, false};

// Shared by the tests that run one measurement on the VAChar screen. A run is started by a click
// or a key and goes on without the test, so results are read only after a wait for the screen to
// be idle.
class RunTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window->show_frame<VAChar>();
    }
    // Looked up through `window` on each call, so it follows a window that a test puts in place of
    // the first one. A reference kept from before such a swap must not be used afterwards.
    VAChar& va() { return window->frame<VAChar>(); }
    // Needs at least one fragment in the log, as back() on an empty list is undefined.
    Fragment last_fragment() { return fragments(*va().status).back(); }
};

TEST_F(RunTest, AFreshScreenRejectsItsEmptyForm) {
    QTest::mouseClick(va().measure, Qt::LeftButton);
    EXPECT_FALSE(va().running());
    // The whole log is compared, so a complaint about a second field would fail here: the check
    // reports one field and ends.
    EXPECT_EQ(
        log(va()),
        "Invalid input value!\nCurrent sense resistor [ohm] is empty; it takes a finite decimal number\n");
    EXPECT_EQ(fragments(*va().status).front(), INVALID);
    EXPECT_TRUE(recorder->links().empty());
}

struct FieldCase {
    const char* what;
    // A pointer to member, so the table can name a field without a screen; the loop binds it to
    // the current one with `va().*c.field`.
    QLineEdit* VAChar::*field;
    const char* text;
    const char* why; // the line after "Invalid input value!": the field's label and what it broke
};

// Each of these is invalid input: nothing is opened, and the log says so in red, with the field
// and the rule on a line of its own.
TEST_F(RunTest, UnconvertibleOrOutOfRangeFieldsAreInvalidInput) {
    // Each row spoils one field of a form that is otherwise valid. The limits are tested at the
    // first values outside them: 0 and 3300 for the step, 0 and 256 for averaging. For "start
    // above stop", the start of 200 is set against the stop of 100 that fill_va leaves, and the
    // message names the stop field, not the one that was changed.
    const FieldCase cases[] = {
        {"decimal point in an integer field", &VAChar::start_in, "1.5",
         "Start voltage [mV]: '1.5' is not a whole number"},
        {"empty integer field", &VAChar::stop_in, "", "Stop voltage [mV] is empty; it takes a whole number"},
        {"step 0", &VAChar::step_in, "0", "Voltage step [mV]: 0 breaks the rule 0 < step < 3300"},
        {"step 3300", &VAChar::step_in, "3300", "Voltage step [mV]: 3300 breaks the rule 0 < step < 3300"},
        {"start above stop", &VAChar::start_in, "200",
         "Stop voltage [mV]: 100 breaks the rule start <= stop"},
        {"resistor 0", &VAChar::resistor_in, "0",
         "Current sense resistor [ohm]: 0 breaks the rule resistor > 0"},
        {"infinite resistor", &VAChar::resistor_in, "inf",
         "Current sense resistor [ohm]: 'inf' is not a finite decimal number"},
        {"not a number", &VAChar::resistor_in, "nan",
         "Current sense resistor [ohm]: 'nan' is not a finite decimal number"},
        {"decimal comma", &VAChar::resistor_in, "1,5",
         "Current sense resistor [ohm]: '1,5' is not a finite decimal number"},
        {"hexadecimal", &VAChar::stop_in, "0x10", "Stop voltage [mV]: '0x10' is not a whole number"},
        {"averaging 0", &VAChar::average, "0", "Averaging: 0 breaks the rule 0 < average < 256"},
        {"averaging 256", &VAChar::average, "256", "Averaging: 256 breaks the rule 0 < average < 256"},
        {"empty X multiplier", &VAChar::X_multip_in, "",
         "X axis multiplier is empty; it takes a finite decimal number"},
        {"word as Y multiplier", &VAChar::Y_multip_in, "ten",
         "Y axis multiplier: 'ten' is not a finite decimal number"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before the bad text is set, since filling afterwards could overwrite it. It also
        // undoes what the previous case did to the voltages or the resistor; averaging and the
        // multipliers are put back by hand at the end of the loop.
        fill_va(va(), "sim:resistor");
        (va().*c.field)->setText(c.text);
        // Emptied before the click so that the exact comparisons below see the lines of this case
        // alone.
        va().status->clear();
        QTest::mouseClick(va().measure, Qt::LeftButton);
        EXPECT_FALSE(va().running());
        EXPECT_EQ(log(va()), "Invalid input value!\n" + QString(c.why) + "\n");
        EXPECT_THAT(fragments(*va().status), ElementsAre(INVALID, Fragment{c.why, true, false}));
        // The form reset for the next case.
        va().average->setText("20");
        va().X_multip_in->setText("1");
        va().Y_multip_in->setText("1");
    }
    // Checked once after the loop, which covers all the cases: a link opened by any one of them
    // would still be in the recorder.
    EXPECT_TRUE(recorder->links().empty());
}

TEST_F(RunTest, BlanksAroundNumbersAndAveraging255AreAccepted) {
    // Blanks stand before, after and doubled before a number, so trimming is tried at both ends.
    fill_va(va(), "sim:resistor", " 0", "100 ", "  50");
    // The largest value that meets 0 < average < 256; the command check below shows that it
    // reaches the board unchanged.
    va().average->setText("255");
    measure_and_wait(va());
    EXPECT_EQ(log(va()), "Measuring...\nDone.\n");
    EXPECT_THAT(last_commands(), testing::Contains("AVG 255"));
}

TEST_F(RunTest, EnterInAnyEntryRunsMeasure) {
    // Three entries from different parts of the form stand for the rest. Each pass is a whole run,
    // waited for before the next key press.
    for (QLineEdit* entry : {va().step_in, va().average, va().Y_multip_in}) {
        fill_va(va(), "sim:resistor");
        va().status->clear();
        QTest::keyClick(entry, Qt::Key_Return);
        wait_until_idle(va());
        EXPECT_EQ(log(va()), "Measuring...\nDone.\n");
    }
    // One link per run: a Return that started no run, or two, would change the count from 3.
    EXPECT_EQ(recorder->links().size(), 3u);
}

TEST_F(RunTest, NoPortChosenCannotConnectAndSaysWhy) {
    fill_va(va(), "sim:resistor");
    // Must follow fill_va, which chooses a port; index -1 leaves the combo box with no selection.
    va().port_in->setCurrentIndex(-1);
    measure_and_wait(va());
    EXPECT_EQ(log(va()), "Unable to connect to the device!\nNo port chosen: open the port list and choose "
                         "the board's port.\n");
    EXPECT_THAT(fragments(*va().status),
                ElementsAre(Fragment{"Unable to connect to the device!", true, false},
                            Fragment{"No port chosen: open the port list and choose the board's port.", true,
                                     false}));
}

// A board that answers the check wrongly, or not at all, is incompatible, and the port is
// released. The line after says which: silence may be a board restarting after the port opened,
// a wrong answer is another device.
TEST_F(RunTest, AWrongOrMissingIdentityIsAnIncompatibleDeviceAndSaysWhich) {
    // Each case is a whole sim::Faults that replaces the one before, so the 0x42 identity does not
    // linger when the silent board is tried.
    const struct {
        const char* what;
        sim::Faults board;
        const char* why;
    } cases[] = {
        {"wrong identity", sim::Faults{.identity = 0x42},
         "the board answered the identity check with 0x42, not 0xff: another device, or a board without the "
         "measuring firmware"},
        {"silent board", sim::Faults{.silent = true},
         "the board did not answer the identity check within 0.2 s; it may be restarting after the port "
         "opened "
         "(boards that restart when DTR rises take 0.5 to 3 s): try a Wait after opening of 2000 ms (Port "
         "settings, "
         "beside the port)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *faults = c.board;
        va().status->clear();
        fill_va(va(), "sim:resistor");
        measure_and_wait(va());
        EXPECT_EQ(log(va()), "Incompatible device!\n" + QString(c.why) + "\n");
        EXPECT_EQ(fragments(*va().status).front(), (Fragment{"Incompatible device!", true, false}));
        EXPECT_EQ(last_fragment(), (Fragment{c.why, true, false}));
        // The run ends at the identity check: no REMOTE or setting is sent to a device that is not
        // known to be the board, and no RESET either.
        EXPECT_THAT(last_commands(), ElementsAre("CHECK"));
        EXPECT_TRUE(recorder->last()->closed);
    }
    EXPECT_TRUE(va().X.empty());
}

TEST_F(RunTest, ASuccessfulRunWritesTheWholeExchangeInOrderAndStoresOneCurve) {
    fill_va(va(), "sim:resistor", "0", "100", "50");
    measure_and_wait(va());
    EXPECT_EQ(log(va()), "Measuring...\nDone.\n");
    EXPECT_THAT(fragments(*va().status),
                ElementsAre(Fragment{"Measuring...", false, false}, Fragment{"Done.", false, false}));
    // The sweep excludes its stop: 0 to 100 by 50 visits 0 and 50 mV, sent as codes 1 and 51,
    // hence two points in the curve. Both channels are read after each set-point. The output goes
    // back to code 0 before the closing reset.
    EXPECT_THAT(last_commands(), ElementsAre("CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=1",
                                             "ADC0", "ADC1", "DAC0=51", "ADC0", "ADC1", "DAC0=0", "RESET"));
    EXPECT_TRUE(recorder->last()->closed);
    // An ASSERT, because the next lines index the first curve and would read outside an empty
    // store.
    ASSERT_EQ(va().X.size(), 1u);
    EXPECT_EQ(va().X[0].size(), 2u);
    EXPECT_EQ(va().Y[0].size(), 2u);
    EXPECT_EQ(va().measure->text(), "Measure");
}

// The board settings come from the form: divider index, buffer flag, averaging count.
TEST_F(RunTest, TheFormsSettingsConfigureTheBoard) {
    fill_va(va(), "sim:resistor");
    // Differs from the index that fill_va's form sends, which the full exchange above shows as
    // PRES 8; the buffer flag and the count are changed from that exchange too.
    va().clock->setCurrentIndex(11);
    va().buff_check->setChecked(false);
    va().average->setText("7");
    measure_and_wait(va());
    const auto commands = last_commands();
    // Guards the iterator range below, which skips CHECK and REMOTE and takes the three settings
    // after them.
    ASSERT_GE(commands.size(), 5u);
    EXPECT_THAT(std::vector(commands.begin() + 2, commands.begin() + 5),
                ElementsAre("PRES 11", "BUF OFF", "AVG 7"));
}

TEST_F(RunTest, StartEqualToStopDrawsAnEmptyCurveAndIsDone) {
    // Equal limits pass the rule start <= stop, but the stop is excluded, so no set-point is left.
    // The run still counts as done and stores a curve with no points.
    fill_va(va(), "sim:resistor", "100", "100", "10");
    measure_and_wait(va());
    EXPECT_EQ(log(va()), "Measuring...\nDone.\n");
    ASSERT_EQ(va().X.size(), 1u);
    EXPECT_TRUE(va().X[0].empty());
}

// A Stop that lands between a set-point's command byte and its code must not cut the command
// short: the board would take the closing reset for half of the code.
TEST_F(RunTest, AStopBetweenTheTwoWritesOfASetPointLetsTheSetPointFinishBeforeTheReset) {
    // `reached` tells the test that the worker is between the two writes; `go_on` holds it there
    // until Stop has been pressed. Without the pair, where the Stop lands would be a matter of
    // timing.
    std::binary_semaphore reached{0};
    std::binary_semaphore go_on{0};
    int set_points = 0; // touched on the worker thread only
    // Called on the worker thread and holding references to this test's locals, so the run has to
    // be idle before the test returns.
    recorder->after_write = [&](std::span<const std::uint8_t> bytes) {
        // A write of just the command byte marks the first half of a set-point. The third one
        // belongs to 20 mV in a sweep from 0 by 10, whose code is 21.
        if (bytes.size() == 1 && bytes[0] == communication::MSG_SET_VOLTAGE[0] && ++set_points == 3) {
            reached.release();
            go_on.acquire();
        }
    };
    fill_va(va(), "sim:resistor", "0", "1000", "10");
    QTest::mouseClick(va().measure, Qt::LeftButton);
    // Polls with try_acquire instead of blocking, so the window's events are still handled while
    // the worker gets there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.try_acquire(); }, 20000));
    // Has to come before `go_on` is released, or the worker could finish this set-point and move
    // on before it sees the Stop.
    press_stop(va());
    go_on.release();
    wait_until_idle(va());
    EXPECT_EQ(fragments(*va().status).back(), (Fragment{"Measurement stopped.", true, false}));
    const auto commands = last_commands();
    ASSERT_GE(commands.size(), 2u);
    // The set-point held back was completed with its code, and the reset follows at once: no
    // readings, and no return to code 0 as at the end of a full sweep.
    EXPECT_EQ(commands[commands.size() - 2], "DAC0=21");
    EXPECT_EQ(commands.back(), "RESET");
}

// Runs at a real board's pace, long enough to act while it is going.
class LiveRunTest : public RunTest {
protected:
    // The pacing is set before any run starts, and 0 to 3300 by 1 gives 3300 set-points, so a test
    // has time to act before the sweep ends.
    void SetUp() override {
        RunTest::SetUp();
        faults->paced = true;
        fill_va(va(), "sim:resistor", "0", "3300", "1");
    }
    void start_and_wait_for_points() {
        QTest::mouseClick(va().measure, Qt::LeftButton);
        // Progress above 2 shows that the identity check and the settings are behind and points
        // are being measured, so what follows acts on the sweep itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return va().progress->value() > 2; }, 20000));
        ASSERT_TRUE(va().running());
    }
};

TEST_F(LiveRunTest, TheFormIsLockedAndMeasureBecomesStopWhileARunGoes) {
    start_and_wait_for_points();
    EXPECT_EQ(va().measure->text(), "Stop");
    EXPECT_TRUE(va().measure->isEnabled());
    // The list type is spelled out because the members point to different widget classes, from
    // which no common type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{va().back, va().clear, va().export_, va().start_in,
                                                      va().port_in, va().average, va().hold_check}) {
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    }
    // One less than the 3300 set-points from 0 to 3299, as the stop itself is not visited.
    EXPECT_EQ(va().progress->maximum(), 3299);
    press_stop(va());
    wait_until_idle(va());
    EXPECT_TRUE(va().back->isEnabled());
    EXPECT_TRUE(va().start_in->isEnabled());
}

TEST_F(LiveRunTest, StopResetsTheBoardReleasesThePortAndStoresNothing) {
    start_and_wait_for_points();
    press_stop(va());
    wait_until_idle(va());
    EXPECT_EQ(log(va()), "Measuring...\nMeasurement stopped.\n");
    EXPECT_EQ(last_fragment(), (Fragment{"Measurement stopped.", true, false}));
    EXPECT_EQ(last_commands().back(), "RESET");
    EXPECT_TRUE(recorder->last()->closed);
    // Neither the store nor the plot keeps the partial curve: the points drawn live go away with
    // the run.
    EXPECT_TRUE(va().X.empty());
    EXPECT_TRUE(va().canvas->drawn_curves().empty());
}

// The second click of a double click lands on the button after it has turned into Stop; it must
// not end the run the first click started.
TEST_F(LiveRunTest, ADoubleClickOnMeasureStartsARunThatKeepsGoing) {
    QTest::mouseClick(va().measure, Qt::LeftButton);
    ASSERT_TRUE(va().running());
    // Further clicks follow at once, while the button already stands for Stop. The progress wait
    // then shows that the sweep got past them.
    QTest::mouseDClick(va().measure, Qt::LeftButton);
    QTest::mouseClick(va().measure, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return va().progress->value() > 2; }, 20000));
    EXPECT_TRUE(va().running());
    EXPECT_FALSE(log(va()).contains("stopped")) << log(va()).toStdString();
    // A later Stop must still work, so the button may ignore early clicks only for a while.
    press_stop(va());
    wait_until_idle(va());
    EXPECT_EQ(last_fragment(), (Fragment{"Measurement stopped.", true, false}));
}

TEST_F(LiveRunTest, PointsAppearInTheNextCurvesColourWhileTheSweepRuns) {
    // One curve in the store makes the next one number 1 counting from 0, which is why
    // curve_colour(1) is expected below.
    va().X = {{1, 2}};
    va().Y = {{1, 2}};
    start_and_wait_for_points();
    // The store was set by hand and not drawn: the live curve is the only one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return va().canvas->drawn_curves().size() == 1; }, 20000));
    // A copy, so that the three checks look at one moment of a curve that is still growing.
    const plot::DrawnCurve live = va().canvas->drawn_curves().at(0);
    EXPECT_EQ(live.curve.kind, plot::CurveId::Kind::live);
    EXPECT_GT(live.points, 0u);
    EXPECT_EQ(live.pen.color(), curve_colour(1));
    window->stop_runs();
}

TEST_F(LiveRunTest, ClosingTheWindowStopsTheRunAndReleasesThePortBeforeItReturns) {
    start_and_wait_for_points();
    // No wait follows: close() itself has to see the run to its end, with the reset sent and the
    // port closed, or the checks below fail.
    window->close();
    EXPECT_TRUE(recorder->last()->was_closed());
    EXPECT_EQ(testing_support::commands(recorder->last()->bytes()).back(), "RESET");
}

// Why the port was refused (here: permissions, and what to do about them) follows in red.
TEST_F(RunTest, APortRefusedSaysWhyOnALineOfItsOwn) {
    const std::string why = "Cannot open /dev/ttyACM0: Permission denied (join the dialout group)";
    // This window gets an opener that throws and a port list holding the one path, so the port can
    // be chosen in the form and is refused only when the run opens it.
    window = std::make_unique<VantrelGUI>(recorded(
        recorder,
        [why](const std::string&) -> std::unique_ptr<communication::SerialLink> {
            throw communication::LinkError(why);
        },
        [] { return std::vector<std::string>{"/dev/ttyACM0"}; }));
    // Taken after the swap, since the previous window's frame went with that window.
    auto& screen = window->frame<VAChar>();
    fill_va(screen, "/dev/ttyACM0");
    measure_and_wait(screen);
    EXPECT_THAT(fragments(*screen.status),
                ElementsAre(Fragment{"Unable to connect to the device!", true, false},
                            Fragment{QString::fromStdString(why), true, false}));
}

// Readings that no longer match the commands are discarded: a red line, nothing stored.
TEST_F(RunTest, AStrayByteBeforeEachAcknowledgeIsOutOfStepAndStoresNothing) {
    fill_va(va(), "sim:resistor");
    measure_and_wait(va()); // one curve already stored
    // Set only after the first run, which needs a sound board to store the curve that the counts
    // below must find untouched.
    faults->stray_bytes = 2;
    va().status->clear();
    measure_and_wait(va());
    EXPECT_EQ(
        last_fragment(),
        (Fragment{"The readings fell out of step with the board: the curve was discarded.", true, false}));
    EXPECT_EQ(va().X.size(), 1u);
    EXPECT_EQ(va().canvas->drawn_curves().size(), 1u);
    EXPECT_TRUE(recorder->last()->closed);
}

TEST_F(RunTest, ABoardUnpluggedMidSweepIsAConnectionLostAndStoresNothing) {
    fill_va(va(), "sim:resistor");
    measure_and_wait(va()); // one curve already stored
    // Set after the good run too. The limit is reached early in the 330 set-points of the next
    // sweep, and "Measuring..." in the log shows that the sweep had begun.
    faults->unplug_after_bytes = 30;
    fill_va(va(), "sim:resistor", "0", "3300", "10");
    measure_and_wait(va());
    EXPECT_EQ(last_fragment(),
              (Fragment{"The port went away during the measurement; nothing kept.", true, false}));
    // Only the end is compared, because the log still holds the lines of the first run.
    EXPECT_TRUE(log(va()).endsWith("Measuring...\nConnection to the device lost!\nThe port went away during "
                                   "the measurement; nothing kept.\n"));
    EXPECT_TRUE(recorder->last()->closed);
    // The one curve is from the first run: losing the port drops the new points, not earlier work.
    EXPECT_EQ(va().X.size(), 1u);
    EXPECT_EQ(va().canvas->drawn_curves().size(), 1u);
}

} // namespace
} // namespace gui_testing
