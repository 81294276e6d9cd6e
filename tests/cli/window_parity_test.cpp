// The command line and the window run the same measurement code and keep the same work: for the
// same run on the same seeded simulated board they put the same bytes on the wire, write the
// same CSV file, the same record and the same comparison line.

#include "cli/app.h"
#include "gui/references.h"
#include "gui/results_view.h"
#include "gui/work_files.h"
#include "record/record.h"
#include "support/gui_test.h"
#include "support/recording_link.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

using gui_testing::file_bytes;
using gui_testing::GuiTest;

// A run's settings by option name, as the command line spells them. The window's form is filled
// from the same table, so both front ends are given one measurement.
using Settings = std::vector<std::pair<std::string, std::string>>;

// Fills the VA screen's form with `settings` on the port sim:diode, and returns the command line's
// arguments for the same run.
std::vector<std::string> same_run(gui::VAChar& va, const Settings& settings) {
    // Only the port matters in this call; the loop below then writes the table's values over the
    // form, so each setting comes from one place for both front ends.
    gui_testing::fill_va(va, "sim:diode", "", "", "");
    std::vector<std::string> args{"va", "--port", "sim:diode"};
    // Both sides get the value as the same text, not as a parsed number, so the way each front end
    // reads "1e3" is compared too.
    for (const auto& [option, value] : settings) {
        const QString text = QString::fromStdString(value);
        if (option == "clock") {
            // The clock is a combo box, so its value has to match an entry's text. findText gives
            // -1 for an unknown text, and setCurrentIndex(-1) leaves nothing selected.
            va.clock->setCurrentIndex(va.clock->findText(text));
        } else if (const measure::FieldInfo* field = measure::field_with_option(va.measurement(), option)) {
            // The cast gives null for any widget that is not a QLineEdit, so each option in a
            // table, apart from the clock, must belong to a field edited as a line of text.
            qobject_cast<QLineEdit*>(va.setting_input(field->key))->setText(text);
        } else {
            // An option the form doesn't know fails the test instead of being given to the command
            // line alone.
            ADD_FAILURE() << "no field --" << option;
        }
        // Each pair becomes two arguments: {"step", "25"} adds "--step" and "25".
        args.insert(args.end(), {"--" + option, value});
    }
    return args;
}

// Helpers for tests that save a window's work, open it again and compare it with the command
// line's files.
class WindowParity : public GuiTest {
protected:
    // Saves through the real button with the file dialog replaced, because a modal dialog would
    // stop the test. The path is captured by value, since the chooser stays on the screen after
    // this function returns.
    static void save_work(gui::CurveScreen& s, const QString& path) {
        s.work->choose_save_file = [path](QWidget*) { return path; };
        QTest::mouseClick(s.work->save_button, Qt::LeftButton);
    }
    // Loading finishes in the background, so this runs the event loop until it is done, for at
    // most 20 seconds. A failed ASSERT leaves only this helper, not the test that called it.
    static void open_work(gui::CurveScreen& s, const QString& path) {
        s.work->open_file(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.work->loading(); }, 20000));
    }
    // Gives the first row that begins with `start`, or an empty string if there is none, which
    // callers can test with isEmpty().
    static QString row_of(const gui::ResultsView& view, const QString& start) {
        for (int row = 0; row < view.rowCount(); ++row) {
            if (view.row_text(row).startsWith(start)) {
                return view.row_text(row);
            }
        }
        return {};
    }
    // The record with the times it was written and measured left out.
    static std::string undated(const std::string& bytes) {
        // Clears the date of the record and of each curve, then writes it out again. Both sides of
        // a comparison must pass through here, so that they are formatted by the same writer.
        record::Record r = record::read_record(bytes);
        r.date.clear();
        for (record::LabelledCurve& c : r.curves) {
            c.date.clear();
        }
        return record::write_record(r);
    }
};

// The window measures first and the command line second, each on a link of its own, so neither
// run's bytes mix with the other's.
TEST_F(WindowParity, SameRunGivesTheSameBytesOnTheWireAndTheSameCsv) {
    QTemporaryDir dir;
    const QString window_csv = dir.filePath("window.csv"), cli_csv = dir.filePath("cli.csv");

    auto& va = window->frame<gui::VAChar>();
    window->show_frame<gui::VAChar>();
    std::vector<std::string> args = same_run(va, {{"resistor", "100"},
                                                  {"start", "0"},
                                                  {"stop", "1500"},
                                                  {"step", "25"},
                                                  {"x-multiplier", "2"},
                                                  {"y-multiplier", "1e3"},
                                                  {"average", "7"},
                                                  {"clock", "64"}});
    measure_and_wait(va);
    // The chooser holds a reference to a local variable, so it may be called only while this test
    // body runs.
    va.choose_csv_file = [&](QWidget*) { return window_csv; };
    va.csv_save();
    ASSERT_EQ(va.X.size(), 1u) << log(va).toStdString();

    // Shared because the link belongs to the command line's run and may be gone when the bytes are
    // compared; the test's own pointer keeps them.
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
    // The output path is added after the shared settings: the window got its path from the
    // chooser, and the measurement itself stays the same.
    args.insert(args.end(), {"--output", cli_csv.toStdString()});
    const int code = cli::run(args, env);
    ASSERT_EQ(code, cli::EXIT_OK) << err.str();

    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(testing_support::hex(recording->bytes()), testing_support::hex(recorder->last()->written));
    const std::string csv = file_bytes(cli_csv);
    // Two empty files would also compare equal, so the content is checked first.
    EXPECT_FALSE(csv.empty());
    EXPECT_EQ(csv, file_bytes(window_csv));
}

TEST_F(WindowParity, SameRunWritesTheSameRecordAndTheSameComparisonLine) {
    QTemporaryDir dir;
    const QString reference = dir.filePath("line.csv");
    // Binary mode keeps "\r\n" as written on every platform. The temporary stream is destroyed at
    // the end of the statement, which closes the file before the window loads it.
    std::ofstream(reference.toStdString(), std::ios::binary) << "0.0,1500.0\r\n0.0,3.0\r\n";

    auto& va = window->frame<gui::VAChar>();
    window->show_frame<gui::VAChar>();
    va.references->load_file(reference);
    // The reference must be loaded before the run, or there would be nothing to compare the curve
    // with when it finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !va.references->loading(); }, 20000));
    std::vector<std::string> args = same_run(va, {{"resistor", "100"},
                                                  {"start", "0"},
                                                  {"stop", "1500"},
                                                  {"step", "25"},
                                                  {"y-multiplier", "2"},
                                                  {"average", "7"}});
    measure_and_wait(va);
    ASSERT_EQ(va.X.size(), 1u) << log(va).toStdString();
    const QStringList lines = log(va).split('\n');
    // The log ends with a newline, so split() leaves an empty last element and the newest line is
    // the one before it: "a\nb\n" gives "a", "b", "" and index 1. It is read before the save, so
    // that no later message can take its place.
    const std::string window_line = lines.at(lines.size() - 2).toStdString();
    save_work(va, dir.filePath("window.json"));

    std::ostringstream out, err;
    cli::Environment env{out, err, false,
                         {},  {},  [](const std::string& port) {
                             return sim::open_simulated_link(port); }};
    // These options are not form fields, so they are added by hand. The report must agree with the
    // window's record, which holds simulate as true.
    args.insert(args.end(), {"--simulate", "--reference", reference.toStdString(), "--report",
                             dir.filePath("cli.json").toStdString()});
    const int code = cli::run(args, env);
    ASSERT_EQ(code, cli::EXIT_OK) << err.str();

    // rfind with position 0 tests for a prefix. The line names the reference by its file name,
    // without the directory.
    EXPECT_EQ(window_line.rfind("Against reference line.csv: max ", 0), 0u) << window_line;
    // The newlines on both sides make this a match of a whole line, so extra text around it on the
    // command line would fail.
    EXPECT_NE(err.str().find("\n" + window_line + "\n"), std::string::npos) << err.str();
    const std::string window_record = undated(file_bytes(dir.filePath("window.json")));
    EXPECT_EQ(window_record, undated(file_bytes(dir.filePath("cli.json"))));
    EXPECT_NE(window_record.find("\"simulate\": true"), std::string::npos) << window_record;
}

// Two runs held with different Y multipliers: each curve is saved with its own multiplier and
// analysed with it, in the record, in the work opened from it and on the command line.
TEST_F(WindowParity, TwoHeldRunsKeepTheirOwnMultipliersThroughSaveOpenAndAnalyse) {
    QTemporaryDir dir;
    auto& va = window->frame<gui::VAChar>();
    window->show_frame<gui::VAChar>();
    gui_testing::fill_va(va, "sim:diode", "0", "3300", "20");
    measure_and_wait(va);
    // Only the multiplier changes between the runs, and the first curve is held, so any mix-up of
    // settings shows as a wrong multiplier.
    va.Y_multip_in->setText("1000");
    measure_and_wait(va);
    ASSERT_EQ(va.X.size(), 2u) << log(va).toStdString();
    // section(" | ", 2) drops the curve and parameter names and keeps the rest, to be compared
    // after the work is reopened.
    const QString first = row_of(*va.results, "Curve 2 | ideality | ").section(" | ", 2);
    save_work(va, dir.filePath("two.json"));

    const record::Record saved = record::read_record(file_bytes(dir.filePath("two.json")), "va");
    ASSERT_EQ(saved.curves.size(), 2u);
    // Curves count from 0 in the record and from 1 in the window, so curves[1] is "Curve 2". The
    // first run was made before the form's multiplier was changed and has 1.
    EXPECT_EQ(std::get<double>(saved.curves[0].settings.at("y-multiplier")), 1);
    EXPECT_EQ(std::get<double>(saved.curves[1].settings.at("y-multiplier")), 1000);
    const auto value_of = [&saved](int curve, const std::string& name) {
        for (const analysis::Parameter& p : saved.parameters) {
            if (p.curve == curve && p.name == name) {
                return p.value;
            }
        }
        // The type is spelled out because both returns of the lambda must deduce the same one.
        return std::optional<double>();
    };
    ASSERT_TRUE(value_of(0, "ideality"));
    EXPECT_NEAR(*value_of(1, "ideality"), *value_of(0, "ideality"), 0.1);
    // The two runs are separate measurements, hence the tolerances. The second curve's values are
    // scaled by 1000, so analysing it with the first one's multiplier would put the 1 mA point at
    // a very different voltage.
    EXPECT_NEAR(*value_of(1, "vf_1mA"), *value_of(0, "vf_1mA"), 5);

    // Opened into a cleared screen, both curves' parameters are listed again.
    QTest::mouseClick(va.clear, Qt::LeftButton);
    // Checked so that the visible results further down can only come from opening the file.
    EXPECT_FALSE(va.results->isVisible());
    open_work(va, dir.filePath("two.json"));
    ASSERT_TRUE(va.results->isVisible());
    EXPECT_FALSE(row_of(*va.results, "Curve 1 | ideality | ").isEmpty());
    EXPECT_EQ(row_of(*va.results, "Curve 2 | ideality | ").section(" | ", 2), first);
    EXPECT_EQ(va.Y_multip_in->text(), "1000") << "the form shows the newest curve's settings";

    std::ostringstream out, err;
    // No link opener is given: the analysis works from the saved file alone.
    cli::Environment env{out, err, false, {}, {}, {}};
    ASSERT_EQ(cli::run({"analyse", dir.filePath("two.json").toStdString()}, env), cli::EXIT_OK) << err.str();
    const std::string table = out.str();
    // Searching from here on keeps curve 1's part of the table from satisfying the checks for
    // curve 2.
    const auto curve2 = table.find("curve 2");
    ASSERT_NE(curve2, std::string::npos) << table;
    EXPECT_NE(table.find("ideality", curve2), std::string::npos);
    EXPECT_EQ(table.find("not available", curve2), std::string::npos) << table;
}

} // namespace
