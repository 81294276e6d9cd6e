// The curve store behind the plot: Hold, the multipliers, Clear, and the CSV export.

#include "support/gui_test.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <gmock/gmock.h>

namespace gui_testing {
namespace {

using namespace gui;

class CurveStoreTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window->show_frame<VAChar>();
        va().choose_csv_file = [this](QWidget*) { return csv_name; };
    }
    VAChar& va() { return window->frame<VAChar>(); }
    void run_va() {
        fill_va(va(), "sim:resistor", "0", "300", "100");
        measure_and_wait(va());
    }
    QByteArray export_csv() {
        QTest::mouseClick(va().export_, Qt::LeftButton);
        QFile file(csv_name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }

    QTemporaryDir dir;
    QString csv_name = dir.filePath("curves.csv");
};

TEST_F(CurveStoreTest, WithHoldEveryRunAddsACurveInTheNextColour) {
    run_va();
    run_va();
    ASSERT_EQ(va().X.size(), 2u);
    const std::vector<plot::DrawnCurve> drawn = va().canvas->drawn_curves();
    ASSERT_EQ(drawn.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_EQ(drawn[j].pen.color(), curve_colour(j));
    }
    EXPECT_EQ(export_csv().count("\r\n"), 4);
}

TEST_F(CurveStoreTest, WithoutHoldOnlyTheNewCurveRemains) {
    va().hold_check->setChecked(false);
    run_va();
    run_va();
    EXPECT_EQ(va().X.size(), 1u);
    EXPECT_EQ(va().canvas->drawn_curves().size(), 1u);
}

// A run refused at the form, the port or the device check leaves the stored curves alone, even
// without Hold.
TEST_F(CurveStoreTest, ARunRejectedBeforeTheBoardAnswersKeepsTheCurves) {
    run_va();
    va().hold_check->setChecked(false);
    const auto kept = va().X;
    const std::pair<const char*, std::function<void()>> rejections[] = {
        {"form", [&] { va().step_in->setText("0"); }},
        {"port", [&] { va().port_in->setCurrentIndex(-1); }},
        {"device", [&] { faults->identity = 0x00; }},
    };
    for (const auto& [what, spoil] : rejections) {
        SCOPED_TRACE(what);
        fill_va(va(), "sim:resistor", "0", "300", "100");
        spoil();
        measure_and_wait(va());
        EXPECT_EQ(va().X, kept);
        EXPECT_EQ(va().canvas->drawn_curves().size(), 1u);
    }
}

TEST_F(CurveStoreTest, MultipliersScaleNewCurvesOnly) {
    run_va();
    va().X_multip_in->setText("2");
    va().Y_multip_in->setText("1e3");
    run_va(); // the simulated board answers the same commands with the same codes
    ASSERT_EQ(va().X.size(), 2u);
    ASSERT_EQ(va().X[0].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(va().X[1][k], 2 * va().X[0][k]);
        EXPECT_DOUBLE_EQ(va().Y[1][k], 1000 * va().Y[0][k]);
    }
    const auto first = va().X[0];
    va().X_multip_in->setText("-1");
    run_va();
    EXPECT_EQ(va().X[0], first);
}

TEST_F(CurveStoreTest, RunSetsTheScreensAxisLabelsAndClearRemovesThem) {
    EXPECT_EQ(va().canvas->xAxis->label(), "U [mV]"); // a fresh screen names its axes already
    run_va();
    EXPECT_EQ(va().canvas->xAxis->label(), "U [mV]");
    EXPECT_EQ(va().canvas->yAxis->label(), "I [mA]");
    QTest::mouseClick(va().clear, Qt::LeftButton);
    EXPECT_TRUE(va().X.empty());
    EXPECT_TRUE(va().Y.empty());
    EXPECT_TRUE(va().canvas->drawn_curves().empty());
    EXPECT_EQ(va().canvas->xAxis->label(), "");
    EXPECT_TRUE(va().canvas->xAxis->grid()->visible());
}

TEST_F(CurveStoreTest, ClearThenExportWritesAnEmptyFile) {
    run_va();
    QTest::mouseClick(va().clear, Qt::LeftButton);
    EXPECT_EQ(export_csv(), QByteArray());
    EXPECT_TRUE(log(va()).endsWith("File saved as " + csv_name + "\n"));
    EXPECT_FALSE(fragments(*va().status).back().red);
}

// Values as the file shows them: shortest round trip, fixed between 1e-4 and 1e15, CR LF.
TEST_F(CurveStoreTest, TheFileHoldsEachValueInItsShortestForm) {
    va().X = {{0.8056640625, 1241.0, 0.0001, 1e-05, 1.5e+16, 1e+16, 123456789012345.6, -0.0, -0.5,
               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
               std::numeric_limits<double>::quiet_NaN(), 5e-324},
              {}};
    va().Y = {{1, 2}, {}};
    EXPECT_EQ(export_csv(),
              QByteArray("0.8056640625,1241.0,0.0001,1e-05,1.5e+16,1e+16,123456789012345.6,-0.0,"
                         "-0.5,inf,-inf,nan,5e-324\r\n1.0,2.0\r\n\r\n\r\n"));
}

TEST_F(CurveStoreTest, CancellingTheDialogWritesAndSaysNothing) {
    run_va();
    const QString before = log(va());
    va().choose_csv_file = [](QWidget*) { return QString(); };
    QTest::mouseClick(va().export_, Qt::LeftButton);
    EXPECT_EQ(log(va()), before);
    EXPECT_FALSE(QFile::exists(csv_name));
}

TEST_F(CurveStoreTest, AFileThatCannotBeWrittenIsReportedInRed) {
    run_va();
    csv_name = dir.filePath("no such folder/curves.csv");
    QTest::mouseClick(va().export_, Qt::LeftButton);
    EXPECT_TRUE(log(va()).endsWith("Could not save the file!\n"));
    EXPECT_EQ(fragments(*va().status).back(), (Fragment{"Could not save the file!", true, false}));
}

TEST_F(CurveStoreTest, ExportReplacesAnExistingFileAndLeavesTheStoreAlone) {
    {
        QFile old(csv_name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer file than the new one\n");
    }
    va().X = {{1}};
    va().Y = {{2}};
    EXPECT_EQ(export_csv(), QByteArray("1.0\r\n2.0\r\n"));
    EXPECT_EQ(va().X.size(), 1u);
}

// Values the plot cannot show are still measured and exported, but the log says they are missing
// from the plot.
TEST_F(CurveStoreTest, PointsThatAreNotFiniteAreNamedInTheLogAfterDone) {
    fill_va(va(), "sim:resistor", "0", "300", "100");
    va().field_input("resistor")->setProperty("text", "1e-320");
    measure_and_wait(va());
    ASSERT_EQ(va().X.size(), 1u);
    const std::size_t hidden = plot::count_not_finite(va().X[0], va().Y[0]);
    ASSERT_GT(hidden, 0u);
    const QString count = QString::number(hidden);
    EXPECT_TRUE(log(va()).endsWith("Done.\n" + count +
                                   (hidden == 1 ? " point with values that are not finite is"
                                                : " points with values that are not finite are") +
                                   " not drawn.\n"))
        << log(va()).toStdString();
    EXPECT_TRUE(fragments(*va().status).back().red);
}

TEST_F(CurveStoreTest, LabelsMakeALegendAndReferencesStayOutOfTheStoreAndTheFile) {
    run_va();
    va().labels = {"first run"};
    va().add_reference("known good", measure::Curve{{0, 100, 200}, {0, 1, 2}});
    run_va();
    EXPECT_TRUE(va().canvas->legend->visible());
    const std::vector<plot::DrawnCurve> drawn = va().canvas->drawn_curves();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].name, "first run");
    EXPECT_EQ(drawn[1].name, "Curve 2"); // a plain curve beside named ones is named too
    // Named apart from any measured curve of the same label.
    EXPECT_EQ(drawn[2].name, "known good (reference)");
    EXPECT_EQ(va().canvas->curve_legend().entries().size(), 3u);
    EXPECT_EQ(va().X.size(), 2u);
    EXPECT_EQ(export_csv().count("\r\n"), 4);
    QTest::mouseClick(va().clear, Qt::LeftButton);
    EXPECT_TRUE(va().labels.empty());
    EXPECT_EQ(va().canvas->drawn_curves().size(), 1u); // the reference survives Clear
    // and so do the axis labels that explain it; without references Clear leaves a bare grid.
    EXPECT_EQ(va().canvas->xAxis->label(), "U [mV]");
    EXPECT_EQ(va().canvas->yAxis->label(), "I [mA]");
    va().clear_references();
    EXPECT_TRUE(va().canvas->drawn_curves().empty());
    QTest::mouseClick(va().clear, Qt::LeftButton);
    EXPECT_EQ(va().canvas->xAxis->label(), "");
}

// A run that ends without a curve leaves the axes fitted to what is kept, not to its discarded
// partial curve.
TEST_F(CurveStoreTest, AFailedRunRefitsTheAxesToTheStoredCurves) {
    run_va();
    const QCPRange stored = va().canvas->xAxis->range();
    faults->unplug_after_bytes = 400;
    fill_va(va(), "sim:resistor", "0", "3300", "1");
    measure_and_wait(va());
    ASSERT_EQ(va().X.size(), 1u);
    EXPECT_EQ(va().canvas->xAxis->range(), stored);
}

} // namespace
} // namespace gui_testing
