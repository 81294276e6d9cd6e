// The window's work beside its store: a family's count and step restored, a stopped family saved
// as it was measured, no run starting while work is being opened, and no fault of the program
// passing unreported. (Curves of runs with different settings saved, opened and analysed each
// with its own: tests/cli/window_parity_test.cpp, beside the command line.)

#include "support/gui_test.h"

#include "gui/file_loader.h"
#include "gui/references.h"
#include "gui/work_files.h"
#include "record/record.h"

#include <QTemporaryDir>

#include <fstream>
#include <semaphore>

namespace gui_testing {
namespace {

using namespace gui;

class WorkModelTest : public GuiTest {
protected:
    template <class Screen> Screen& show() {
        window->show_frame<Screen>();
        return window->frame<Screen>();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void save_work(CurveScreen& s, const QString& name) {
        s.work->choose_save_file = [this, name](QWidget*) { return path(name); };
        QTest::mouseClick(s.work->save_button, Qt::LeftButton);
    }
    void open_work(CurveScreen& s, const QString& name) {
        s.work->open_file(path(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.work->loading(); }, 20000));
    }

    QTemporaryDir dir;
};

// Curves and step go into the record with the family and come back into the form.
TEST_F(WorkModelTest, AFamilysCountAndStepAreSavedAndRestored) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1600"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "1000"},
          {"step", "100"},
          {"curves", "3"},
          {"g_voltage_step", "150"}});
    measure_and_wait(nmos);
    ASSERT_EQ(nmos.X.size(), 3u) << log(nmos).toStdString();
    save_work(nmos, "family.json");
    fill(nmos, "sim:nmos-output", {{"g_voltage", "900"}, {"curves", "1"}, {"g_voltage_step", "10"}});

    open_work(nmos, "family.json");
    EXPECT_EQ(nmos.g_voltage_in->text(), "1600");
    EXPECT_EQ(qobject_cast<QLineEdit*>(nmos.field_input("curves"))->text(), "3");
    EXPECT_EQ(qobject_cast<QLineEdit*>(nmos.field_input("g_voltage_step"))->text(), "150");
    const record::Record saved = record::read_record(file_bytes(path("family.json")), "nmos-output");
    ASSERT_EQ(saved.families.size(), 1u);
    EXPECT_EQ(saved.families[0].values, (std::vector<double>{1600, 1750, 1900}));
}

// A family not evenly stepped comes back as the list it was typed as.
TEST_F(WorkModelTest, AListedFamilyIsRestoredAsItsList) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1600, 1800,2100"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "300"},
          {"step", "100"}});
    measure_and_wait(nmos);
    ASSERT_EQ(nmos.X.size(), 3u) << log(nmos).toStdString();
    save_work(nmos, "listed.json");
    fill(nmos, "sim:nmos-output", {{"g_voltage", "900"}});
    open_work(nmos, "listed.json");
    EXPECT_EQ(nmos.g_voltage_in->text(), "1600, 1800, 2100");
    EXPECT_FALSE(nmos.field_input("curves")->isEnabled());
}

// N-MOS output at 1700 mV, then Hold off and a family from 2000 mV stopped in its second curve:
// the saved work is that family's first curve with the family's own settings.
TEST_F(WorkModelTest, SaveWorkAfterAStoppedFamilyHoldsThatFamilysSettings) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1700"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "1000"}, {"step", "100"}});
    measure_and_wait(nmos);
    nmos.hold_check->setChecked(false);

    std::binary_semaphore reached{0};
    std::binary_semaphore go_on{0};
    int gate_sets = 0; // the worker thread's
    recorder->after_write = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() == 1 && bytes[0] == communication::MSG_SET_VOLTAGE[1] && ++gate_sets == 2) {
            reached.release();
            go_on.acquire();
        }
    };
    fill(nmos, "sim:nmos-output", {{"g_voltage", "2000"}, {"curves", "4"}, {"g_voltage_step", "200"}});
    QTest::mouseClick(nmos.measure, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.try_acquire(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nmos.X.size() == 1; }, 20000));
    press_stop(nmos);
    go_on.release();
    wait_until_idle(nmos);
    recorder->after_write = nullptr;
    ASSERT_TRUE(log(nmos).endsWith("Measurement stopped.\n"));

    save_work(nmos, "stopped.json");
    const record::Record saved = record::read_record(file_bytes(path("stopped.json")), "nmos-output");
    ASSERT_EQ(saved.curves.size(), 1u);
    EXPECT_EQ(saved.curves[0].label, "U_g = 2000 mV");
    EXPECT_EQ(std::get<double>(saved.curves[0].settings.at("gate-voltage")), 2000);
    EXPECT_EQ(saved.curves[0].port, "sim:nmos-output");
    ASSERT_EQ(saved.families.size(), 1u);
    EXPECT_EQ(saved.families[0].values, (std::vector<double>{2000, 2200, 2400, 2600}));
    EXPECT_EQ(saved.families[0].curves, (std::vector<int>{0}));

    fill(nmos, "sim:nmos-output", {{"g_voltage", "1700"}, {"curves", "1"}});
    open_work(nmos, "stopped.json");
    EXPECT_EQ(nmos.g_voltage_in->text(), "2000");
    EXPECT_EQ(qobject_cast<QLineEdit*>(nmos.field_input("curves"))->text(), "4");
}

// A stopped custom family is saved with its settings and port too.
TEST_F(WorkModelTest, AStoppedCustomFamilyKeepsItsSettingsAndPort) {
    auto& custom = show<Custom>();
    int dac2_sets = 0;
    std::binary_semaphore reached{0};
    std::binary_semaphore go_on{0};
    recorder->after_write = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() == 1 && bytes[0] == communication::MSG_SET_VOLTAGE[1] && ++dac2_sets == 2) {
            reached.release();
            go_on.acquire();
        }
    };
    fill(custom, "sim:loopback",
         {{"dac2_voltage", "500"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}, {"curves", "3"}});
    QTest::mouseClick(custom.measure, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.try_acquire(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return custom.X.size() == 1; }, 20000));
    press_stop(custom);
    go_on.release();
    wait_until_idle(custom);
    recorder->after_write = nullptr;

    save_work(custom, "custom.json");
    const record::Record saved = record::read_record(file_bytes(path("custom.json")), "custom");
    ASSERT_EQ(saved.curves.size(), 1u);
    EXPECT_EQ(saved.curves[0].port, "sim:loopback");
    EXPECT_EQ(std::get<double>(saved.curves[0].settings.at("dac2-voltage")), 500);
    EXPECT_EQ(std::get<std::string>(saved.curves[0].settings.at("x")), "U_0");
    EXPECT_EQ(std::get<bool>(saved.curves[0].settings.at("simulate")), true);
}

// While work is being opened no run starts, however asked for: the button is greyed and Enter
// in a field does nothing. A run started once the work is open can be stopped.
TEST_F(WorkModelTest, NoRunStartsWhileWorkIsOpeningAndARunAfterItStops) {
    auto& va = show<VAChar>();
    fill_va(va, "sim:diode", "0", "1000", "100");
    measure_and_wait(va);
    save_work(va, "one.json");
    const std::size_t links = recorder->links().size();

    va.work->open_file(path("one.json"));
    ASSERT_TRUE(va.work->loading());
    EXPECT_FALSE(va.measure->isEnabled());
    QTest::keyClick(va.start_in, Qt::Key_Return);
    va.measure_char();
    EXPECT_FALSE(va.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !va.work->loading(); }, 20000));
    EXPECT_EQ(recorder->links().size(), links) << "no port was opened while the work was opening";
    EXPECT_EQ(va.X.size(), 1u);

    faults->paced = true;
    fill_va(va, "sim:diode", "0", "3300", "1");
    QTest::keyClick(va.start_in, Qt::Key_Return);
    ASSERT_TRUE(va.running());
    EXPECT_TRUE(va.measure->isEnabled());
    press_stop(va);
    wait_until_idle(va);
    EXPECT_TRUE(log(va).endsWith("Measurement stopped.\n")) << log(va).toStdString();
}

// A fault of the program is a red line with its message, the port released; a file loader's
// fault is a failure with its message, not a crash.
TEST_F(WorkModelTest, AnyOtherExceptionIsAFailureWithItsMessage) {
    auto shared_recorder = std::make_shared<Recorder>();
    VantrelGUI faulty(recorded(
        shared_recorder,
        [](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
            if (port == "sim:faulty") {
                throw std::out_of_range("no form value named start");
            }
            return sim::open_simulated_link(port);
        },
        [] { return std::vector<std::string>{"sim:faulty"}; }));
    auto& va = faulty.frame<VAChar>();
    fill_va(va, "sim:faulty");
    measure_and_wait(va);
    EXPECT_EQ(log(va), "The measurement failed!\nno form value named start\n");
    for (const Fragment& f : fragments(*va.status)) {
        EXPECT_TRUE(f.red || f.text.isEmpty()) << f.text.toStdString();
    }

    FileLoader loader;
    QString why;
    bool done = false;
    ASSERT_TRUE(loader.start([]() -> record::Record { throw std::out_of_range("no such curve"); },
                             [&](record::Record&) { done = true; }, [&](const QString& w) { why = w; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.busy(); }, 20000));
    EXPECT_FALSE(done);
    EXPECT_EQ(why, "no such curve");
    ASSERT_TRUE(loader.start([] { return record::Record{}; },
                             [](record::Record&) { throw std::logic_error("the store moved"); },
                             [&](const QString& w) { why = w; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.busy(); }, 20000));
    EXPECT_EQ(why, "the store moved");
}

} // namespace
} // namespace gui_testing
