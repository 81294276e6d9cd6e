// Saved work and reference curves on a curve screen: a record saved from the store opens back
// into the store and the form; a CSV or record loads as references that the store, Clear and the
// export never see; and no bad file changes anything but the log.

#include "support/gui_test.h"

#include "gui/references.h"
#include "gui/work_files.h"
#include "record/record.h"
#include "work/work.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

namespace gui_testing {
namespace {

using namespace gui;

void write(const QString& path, const std::string& content) {
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

class SavedWorkTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window->show_frame<VAChar>();
        va().choose_csv_file = [this](QWidget*) { return path("curves.csv"); };
    }
    VAChar& va() { return window->frame<VAChar>(); }
    QString path(const QString& name) const { return dir.filePath(name); }

    void run_va(const QString& port = "sim:diode") {
        fill_va(va(), port, "0", "1500", "100");
        measure_and_wait(va());
    }
    std::string export_csv() {
        QTest::mouseClick(va().export_, Qt::LeftButton);
        return file_bytes(path("curves.csv"));
    }
    void save_work(const QString& name) {
        va().work->choose_save_file = [this, name](QWidget*) { return path(name); };
        QTest::mouseClick(va().work->save_button, Qt::LeftButton);
    }
    void open_work(const QString& name) {
        va().work->choose_open_file = [this, name](QWidget*) { return path(name); };
        QTest::mouseClick(va().work->open_button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !va().work->loading(); }, 20000));
    }
    void load_reference(const QString& name) {
        va().references->choose_file = [this, name](QWidget*) { return path(name); };
        QTest::mouseClick(va().references->load_button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !va().references->loading(); }, 20000));
    }
    // What a bad file must leave as it is.
    struct State {
        Curves X, Y;
        Labels labels;
        QStringList fields;
        std::size_t references;
        bool operator==(const State&) const = default;
    };
    State state() {
        QStringList fields;
        for (const QLineEdit* line : va().control_frame->findChildren<QLineEdit*>()) {
            fields << line->text();
        }
        fields << va().clock->currentText() << QString::number(va().buff_check->isChecked());
        return {va().X, va().Y, va().labels, fields, va().canvas->reference_count()};
    }
    // The log's lines added since `before` lines.
    std::vector<Fragment> new_lines(std::size_t before) {
        std::vector<Fragment> lines = fragments(*va().status);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        return lines;
    }

    QTemporaryDir dir;
};

TEST_F(SavedWorkTest, SavedWorkOpensBackIntoTheStoreTheFormAndThePlotAndSavesIdentically) {
    va().Y_multip_in->setText("2");
    va().average->setText("7");
    va().clock->setCurrentIndex(3);
    va().buff_check->setChecked(false);
    run_va();
    va().labels = {"first part"}; // as a family run names its curves
    run_va("sim:led");
    const State measured = state();
    const std::string csv = export_csv();
    save_work("work.json");
    EXPECT_TRUE(log(va()).endsWith("Work saved as " + path("work.json") + "\n"));

    QTest::mouseClick(va().clear, Qt::LeftButton);
    fill_va(va(), "sim:resistor", "5", "10", "1");
    va().Y_multip_in->setText("1");
    va().average->setText("20");
    va().clock->setCurrentIndex(8);
    va().buff_check->setChecked(true);
    open_work("work.json");

    EXPECT_EQ(va().X, measured.X);
    EXPECT_EQ(va().Y, measured.Y);
    EXPECT_EQ(va().labels, (Labels{"first part"}));
    EXPECT_EQ(state().fields, measured.fields);
    EXPECT_EQ(va().canvas->drawn_curves().size(), 2u);
    EXPECT_EQ(va().canvas->xAxis->label(), "U [mV]");
    EXPECT_EQ(fragments(*va().status).back(),
              (Fragment{"Work opened from " + path("work.json") + ": 2 curves", false, false}));
    EXPECT_EQ(export_csv(), csv);

    save_work("again.json");
    EXPECT_EQ(file_bytes(path("again.json")), file_bytes(path("work.json")));
    const record::Record saved = record::read_record(file_bytes(path("work.json")), "va");
    ASSERT_EQ(saved.curves.size(), 2u);
    EXPECT_EQ(saved.curves[0].port, "sim:diode");
    EXPECT_EQ(saved.curves[1].port, "sim:led");
    EXPECT_EQ(std::get<double>(saved.curves[1].settings.at("y-multiplier")), 2);
    EXPECT_EQ(std::get<double>(saved.curves[1].settings.at("clock")), 6);
    EXPECT_FALSE(saved.parameters.empty());
    EXPECT_EQ(saved.curves[0].y_unit, "mA");
}

// A record written elsewhere (the command line's, with its own settings and a comparison) is
// saved again as it was read.
TEST_F(SavedWorkTest, ARecordOpenedAndSavedAgainIsTheSameRecord) {
    run_va();
    save_work("window.json");
    record::Record r = record::read_record(file_bytes(path("window.json")), "va");
    r.curves[0].settings["seed"] = 7.0;
    r.date = "2025-01-02T03:04:05Z";
    r.curves[0].label = "sim:diode";
    record::ComparisonRecord c;
    c.reference = "good.json";
    c.unit = "mA";
    c.comparison = analysis::compare_curves(r.curves[0].curve, r.curves[0].curve);
    c.tolerance_percent = 5;
    c.pass = true;
    r.curves[0].comparison = c;
    write(path("cli.json"), record::write_record(r));

    open_work("cli.json");
    save_work("again.json");
    EXPECT_EQ(file_bytes(path("again.json")), file_bytes(path("cli.json")));
}

TEST_F(SavedWorkTest, OpeningRunsOffTheWindowAndTheRecentListReopens) {
    run_va();
    save_work("one.json");
    save_work("two.json");
    va().work->open_file(path("one.json"));
    // The read goes on while the window keeps handling events; Measure waits for it.
    EXPECT_TRUE(va().work->loading());
    EXPECT_FALSE(va().measure->isEnabled());
    EXPECT_FALSE(va().work->open_button->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !va().work->loading(); }, 20000));
    EXPECT_TRUE(va().measure->isEnabled());
    EXPECT_TRUE(va().work->open_button->isEnabled());
    EXPECT_EQ(va().work->recent(), (QStringList{path("one.json"), path("two.json")}));

    QTest::mouseClick(va().clear, Qt::LeftButton);
    const QList<QAction*> entries = va().work->open_button->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1]->text(), path("two.json"));
    entries[1]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !va().work->loading(); }, 20000));
    EXPECT_EQ(va().X.size(), 1u);
}

// While a file is read, the progress row says which; the recent files' list opens from the
// keyboard too (Down or F4 on the button).
TEST_F(SavedWorkTest, OpeningSaysSoAndTheRecentListOpensFromTheKeyboard) {
    run_va();
    save_work("one.json");
    va().work->open_file(path("one.json"));
    EXPECT_TRUE(va().progress->isVisible());
    EXPECT_EQ(va().progress_label->text(), "opening one.json");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !va().work->loading(); }, 20000));
    EXPECT_FALSE(va().progress->isVisible());
    EXPECT_EQ(va().progress_label->text(), "");

    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_F4}) {
        QWidget* opened = nullptr;
        QTimer::singleShot(0, [&opened] {
            opened = QApplication::activePopupWidget();
            if (opened != nullptr) {
                opened->close();
            }
        });
        va().work->open_button->setFocus();
        QTest::keyClick(va().work->open_button, key);
        EXPECT_EQ(opened, va().work->open_button->menu()) << key;
    }
}

// Save work adds ".json" to a name typed without a suffix, so Open work lists the file; the
// Export dialog keeps its name as typed (tested with the CSV file).
TEST_F(SavedWorkTest, SaveWorkAddsTheRecordSuffixToANameWithoutOne) {
    const std::unique_ptr<QFileDialog> dialog = WorkFiles::save_dialog(&va());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "json");
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir.path());
    for (const auto& [typed, kept] : {std::pair{"noext", "noext.json"}, {"work.json", "work.json"}}) {
        dialog->selectFile(typed);
        EXPECT_EQ(dialog->selectedFiles(), QStringList{path(kept)});
    }
}

// A CSV file chosen in Open work is told apart before it is parsed as a record, and the line
// points to where it belongs.
TEST_F(SavedWorkTest, ACsvFileOpenedAsWorkIsNamedAsSuchAndPointedToLoadReference) {
    run_va();
    export_csv();
    const State kept = state();
    open_work("curves.csv");
    EXPECT_EQ(state(), kept);
    EXPECT_EQ(
        fragments(*va().status).back(),
        (Fragment{"Could not open the work! (" + path("curves.csv") +
                      ": holds curves in CSV, not saved work; \"Load reference...\" compares new curves "
                      "with them)",
                  true, false}));
}

// Opened work takes the place of the curves: measured ones not saved are asked about first, and
// kept when the answer is no; saved or opened ones are not.
// Work of very many curves opens whole into the store and the plot; the results list the newest
// curves and say that the others are not listed.
TEST_F(SavedWorkTest, WorkOfVeryManyCurvesListsTheNewestCurvesResultsAndSaysSo) {
    record::Record many;
    many.measurement = "va";
    const std::size_t count = 600;
    ASSERT_EQ(ResultsView::MOST_CURVES, 500u);
    for (std::size_t k = 0; k < count; ++k) {
        many.curves.push_back(
            {"Curve " + std::to_string(k + 1), {{double(k)}, {0.5}}, "mV", "mA", {{"resistor", 100.0}}});
    }
    write(path("many.json"), record::write_record(many));
    open_work("many.json");
    EXPECT_EQ(va().X.size(), count);
    ASSERT_TRUE(va().results->isVisibleTo(&va()));
    EXPECT_EQ(va().results->row_text(0), "The parameters of the first 100 of 600 curves are not listed here "
                                         "(vantrel-cli analyse lists every curve's)");
    EXPECT_TRUE(va().results->row_text(1).startsWith("Curve 101 | "));
    EXPECT_TRUE(va().results->row_text(va().results->rowCount() - 1).startsWith("Curve 600 | "));
}

TEST_F(SavedWorkTest, OpenWorkAsksBeforeItReplacesCurvesNotSaved) {
    run_va();
    save_work("one.json");
    open_work("one.json");
    EXPECT_TRUE(replace_questions.empty());
    run_va("sim:led");
    run_va("sim:diode");
    const State measured = state();
    va().work->confirm_replace = [this](QWidget*, std::size_t unsaved) {
        replace_questions.push_back(unsaved);
        return false;
    };
    open_work("one.json");
    EXPECT_EQ(replace_questions, (std::vector<std::size_t>{3}));
    EXPECT_EQ(state(), measured);
    save_work("three.json");
    open_work("one.json");
    EXPECT_EQ(replace_questions.size(), 1u);
    EXPECT_EQ(va().X.size(), 1u);
}

TEST_F(SavedWorkTest, AWorkFileThatCannotBeWrittenIsReportedInRed) {
    run_va();
    const std::size_t before = fragments(*va().status).size();
    va().work->save_to(dir.path());
    const std::vector<Fragment> lines = new_lines(before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].red);
    EXPECT_TRUE(lines[0].text.startsWith("Could not save the work! (" + dir.path() + ": "));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path().toStdString()));
}

// Each file is refused both as work and as a reference, with one red line and nothing else
// changed: not the store, not the form, not the references.
TEST_F(SavedWorkTest, EachBadFileChangesNothingButOneRedLine) {
    run_va();
    save_work("good.json");
    const std::string good = file_bytes(path("good.json"));
    record::Record other = record::read_record(good, "va");
    other.measurement = "nmos-transfer";
    record::Record unequal = record::read_record(good, "va");
    unequal.curves[0].curve.y.pop_back();
    // A setting the form would refuse: not copied into the form, not used to analyse.
    record::Record broken = record::read_record(good, "va");
    broken.curves[0].settings["resistor"] = -5.0;
    std::string binary = "1.0,2.0\r\n";
    binary += std::string("\0\x01\x02\xff", 4);

    write(path("malformed.json"), "{\"measurement\": \"va\", \"curves\": [}");
    write(path("truncated.json"), good.substr(0, good.size() / 2));
    write(path("binary.csv"), binary);
    write(path("nmos.json"), record::write_record(other));
    write(path("unequal.json"), record::write_record(unequal));
    write(path("broken.json"), record::write_record(broken));
    write(path("unequal.csv"), "1.0,2.0,3.0\r\n4.0,5.0\r\n");
    write(path("huge.json"), "{");
    std::filesystem::resize_file(path("huge.json").toStdString(), 100u << 20); // sparse: no disk used

    fill_va(va(), "sim:resistor", "5", "10", "1"); // typed after the run: opening must not undo it
    const State kept = state();
    for (const QString name : {"malformed.json", "truncated.json", "binary.csv", "nmos.json", "unequal.json",
                               "broken.json", "unequal.csv", "huge.json", "missing.json"}) {
        SCOPED_TRACE(name.toStdString());
        for (const bool as_work : {true, false}) {
            SCOPED_TRACE(as_work ? "as work" : "as reference");
            if (as_work && name.endsWith(".csv")) {
                continue; // a CSV file is no saved work; it fails as a record like the others
            }
            const std::size_t before = fragments(*va().status).size();
            if (as_work) {
                open_work(name);
            } else {
                load_reference(name);
            }
            EXPECT_EQ(state(), kept);
            const std::vector<Fragment> lines = new_lines(before);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].red);
            EXPECT_TRUE(lines[0].text.startsWith(as_work ? "Could not open the work! (" + path(name)
                                                         : "Could not load the reference! (" + path(name)))
                << lines[0].text.toStdString();
        }
    }
}

TEST_F(SavedWorkTest, ReferencesStayOutOfTheStoreTheExportAndClearUntilRemoved) {
    run_va();
    run_va("sim:led");
    const State measured = state();
    const std::string csv = export_csv();
    load_reference("curves.csv");

    const auto& references = va().references->curves();
    ASSERT_EQ(references.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_EQ(references[j].label, "curves.csv " + std::to_string(j + 1));
        EXPECT_EQ(references[j].curve.x, va().X[j]);
        EXPECT_EQ(references[j].curve.y, va().Y[j]);
    }
    EXPECT_EQ(va().canvas->reference_count(), 2u);
    EXPECT_EQ(fragments(*va().status).back(),
              (Fragment{"Reference loaded from curves.csv: 2 curves", false, false}));
    EXPECT_EQ(state().X, measured.X);
    EXPECT_EQ(export_csv(), csv);

    QTest::mouseClick(va().clear, Qt::LeftButton);
    EXPECT_EQ(va().canvas->reference_count(), 2u);
    EXPECT_EQ(export_csv(), "");
    QTest::mouseClick(va().references->remove_button, Qt::LeftButton);
    EXPECT_EQ(va().canvas->reference_count(), 0u);
    EXPECT_TRUE(va().references->curves().empty());
}

// A curve matches itself exactly; the same part measured again stays within the converters'
// noise, another part does not; the saved work keeps the newest curve's comparison.
TEST_F(SavedWorkTest, EachNewCurveIsComparedWithTheFirstReferenceAfterDone) {
    // Distinct x: a measured curve may read the same x twice, and the reference averages those.
    va().X = {{0, 100, 200, 300}};
    va().Y = {{0, 1, 2.5, 3}};
    export_csv();
    load_reference("curves.csv");
    va().references->compare({va().X[0], va().Y[0]});
    EXPECT_TRUE(log(va()).endsWith(
        "Against reference curves.csv: max 0 mA (0 %), RMS 0 mA (0 %) over 0.0 to 300.0 mV\n"));
    QTest::mouseClick(va().references->remove_button, Qt::LeftButton);

    QTest::mouseClick(va().clear, Qt::LeftButton);
    run_va("sim:resistor");
    export_csv();
    load_reference("curves.csv");
    const measure::Curve reference = va().references->curves().front().curve;
    QTest::mouseClick(va().clear, Qt::LeftButton);
    for (const QString part : {"sim:resistor", "sim:diode"}) {
        SCOPED_TRACE(part.toStdString());
        run_va(part);
        // To the step of the run's own readings: 3300/4096 mV, and that through its 100 ohm.
        const analysis::Comparison expected = analysis::compare_curves(
            {va().X.back(), va().Y.back()}, reference, {3300.0 / 4096, 3300.0 / 4096 / 100});
        ASSERT_TRUE(expected.max_deviation && expected.max_percent);
        EXPECT_EQ(*expected.max_percent < 1, part == "sim:resistor");
        const QStringList lines = log(va()).split('\n');
        EXPECT_EQ(lines.at(lines.size() - 3), "Done.");
        EXPECT_EQ(lines.at(lines.size() - 2).toStdString(),
                  work::comparison_line({"curves.csv", 0, "mA", expected, std::nullopt, std::nullopt}, "mV"));

        save_work("compared.json");
        const record::Record saved = record::read_record(file_bytes(path("compared.json")), "va");
        const auto& comparison = saved.curves.back().comparison;
        ASSERT_TRUE(comparison);
        EXPECT_EQ(comparison->reference, "curves.csv");
        EXPECT_EQ(comparison->unit, "mA");
        EXPECT_EQ(comparison->comparison.max_deviation, expected.max_deviation);
        EXPECT_EQ(comparison->comparison.rms_percent, expected.rms_percent);
    }
}

TEST_F(SavedWorkTest, WithNothingLoadedTheFormAndARunAreAsBefore) {
    auto* form = static_cast<QGridLayout*>(va().control_frame->layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    form->getItemPosition(form->indexOf(va().back), &row, &column, &rows, &columns);
    const int back_row = row;
    for (QWidget* added :
         std::initializer_list<QWidget*>{va().work->save_button, va().work->open_button,
                                         va().references->load_button, va().references->remove_button}) {
        form->getItemPosition(form->indexOf(added), &row, &column, &rows, &columns);
        EXPECT_GT(row, back_row);
    }
    run_va();
    EXPECT_TRUE(log(va()).endsWith("Measuring...\nDone.\n"));
    save_work("plain.json");
    EXPECT_FALSE(record::read_record(file_bytes(path("plain.json")), "va").curves[0].comparison);
}

} // namespace
} // namespace gui_testing
