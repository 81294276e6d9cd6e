// A reference at the bench: the tolerance beside the reference buttons, a verdict on each run
// with the session's count, a family's curves each compared with its own reference curve and
// named in the log, and the log kept scrolled to its end.

#include "support/gui_test.h"

#include "gui/panel_splitter.h"
#include "gui/references.h"
#include "gui/verdict_view.h"
#include "gui/work_files.h"
#include "work/work.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include <gmock/gmock.h>

namespace gui_testing {
namespace {

using namespace gui;
using testing::HasSubstr;
using testing::StartsWith;

class VerdictTest : public GuiTest {
protected:
    template <class Screen> Screen& show() {
        window->show_frame<Screen>();
        return window->frame<Screen>();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void load_reference(CurveScreen& s, const QString& name) {
        s.references->load_file(path(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.references->loading(); }, 20000));
    }
    void run_va(VAChar& va, const QString& port) {
        fill_va(va, port, "0", "1500", "100");
        measure_and_wait(va);
    }
    static QString last_line(const MeasurementScreen& s) {
        const QStringList lines = log(s).split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.back();
    }

    QTemporaryDir dir;
};

TEST_F(VerdictTest, TheToleranceStandsBelowTheReferenceButtonsEmptyAndNothingIsJudgedWithoutIt) {
    auto& va = show<VAChar>();
    auto* form = static_cast<QGridLayout*>(va.control_frame->layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    form->getItemPosition(form->indexOf(va.references->load_button), &row, &column, &rows, &columns);
    const int buttons = row;
    form->getItemPosition(form->indexOf(va.references->tolerance_in), &row, &column, &rows, &columns);
    EXPECT_EQ(row, buttons + 1);
    EXPECT_EQ(va.references->tolerance_label->text(), "Tolerance [%]");
    EXPECT_TRUE(va.references->tolerance_in->text().isEmpty());

    run_va(va, "sim:resistor");
    va.choose_csv_file = [this](QWidget*) { return path("good.csv"); };
    va.csv_save();
    load_reference(va, "good.csv");
    run_va(va, "sim:diode");
    EXPECT_TRUE(last_line(va).startsWith("Against reference good.csv: max ")) << last_line(va).toStdString();
    EXPECT_FALSE(va.verdict->isVisible());
}

// The same part passes, another fails, and a reference whose range the curve never reaches
// cannot be compared; the count goes on until Reset. The line that decided names its curve.
TEST_F(VerdictTest, EachRunIsJudgedPassFailOrCannotCompareAndCounted) {
    auto& va = show<VAChar>();
    run_va(va, "sim:resistor");
    va.choose_csv_file = [this](QWidget*) { return path("good.csv"); };
    va.csv_save();
    load_reference(va, "good.csv");
    va.references->tolerance_in->setText("5");

    struct Step {
        const char* port;
        const char* indicator;
        const char* counts;
        bool red;
    } const steps[] = {
        {"sim:resistor", "PASS", "This session: 1 passed, 0 failed", false},
        {"sim:diode", "FAIL", "This session: 1 passed, 1 failed", true},
        {"sim:resistor", "PASS", "This session: 2 passed, 1 failed", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.port);
        run_va(va, step.port);
        EXPECT_TRUE(va.verdict->isVisible());
        EXPECT_EQ(va.verdict->indicator->text(), step.indicator);
        EXPECT_EQ(va.verdict->counts->text(), step.counts);
        const QString curve = QString("Curve %1: ").arg(va.X.size());
        EXPECT_TRUE(va.verdict->deciding->text().startsWith(curve + "Against reference good.csv: max "))
            << va.verdict->deciding->text().toStdString();
        EXPECT_EQ(fragments(*va.status).back().red, step.red);
        EXPECT_THAT(last_line(va).toStdString(),
                    HasSubstr(step.red ? "; OUT OF TOLERANCE (5 %)" : "; within 5 %"));
    }

    QTest::mouseClick(va.references->remove_button, Qt::LeftButton);
    EXPECT_FALSE(va.verdict->isVisible());
    std::ofstream(path("far.csv").toStdString()) << "5000.0,6000.0\r\n1.0,2.0\r\n";
    load_reference(va, "far.csv");
    run_va(va, "sim:resistor");
    EXPECT_EQ(va.verdict->indicator->text(), "cannot compare");
    EXPECT_EQ(va.verdict->counts->text(), "This session: 2 passed, 1 failed, 1 not compared");

    QTest::mouseClick(va.verdict->reset, Qt::LeftButton);
    EXPECT_EQ(va.verdict->counts->text(), "This session: 0 passed, 0 failed");
    EXPECT_EQ(va.verdict->indicator->text(), "");
}

// The band of the tolerance typed, around the first reference: its full scale times the
// tolerance either side of it; none without a tolerance, gone with the references and back with
// the next one loaded.
TEST_F(VerdictTest, TheToleranceBandSurroundsTheReferenceAsTheToleranceSays) {
    auto& va = show<VAChar>();
    run_va(va, "sim:resistor");
    va.choose_csv_file = [this](QWidget*) { return path("good.csv"); };
    va.csv_save();
    va.references->tolerance_in->setText("5");
    EXPECT_EQ(va.canvas->band().upper(), nullptr) << "no reference yet";
    load_reference(va, "good.csv");
    const measure::Curve reference = va.references->curves().at(0).curve;
    ASSERT_GT(reference.x.size(), 4u);
    double full_scale = 0;
    for (double y : reference.y) {
        full_scale = std::max(full_scale, std::abs(y));
    }
    ASSERT_GT(full_scale, 0);

    // Whether the edge passes through (x, y); a reading that did not move gives points that share x.
    const auto passes = [](const QCPGraph* edge, double x, double y) {
        for (auto p = edge->data()->findBegin(x, false); p != edge->data()->constEnd() && p->key == x; ++p) {
            if (std::abs(p->value - y) < 1e-9) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        const char* typed;
        std::optional<double> percent; // none: no band
    } const cases[] = {{"5", 5}, {"12.5", 12.5}, {"", std::nullopt}, {"x", std::nullopt}, {"0.5", 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        va.references->tolerance_in->setText(c.typed);
        if (!c.percent) {
            EXPECT_EQ(va.canvas->band().lower(), nullptr);
            EXPECT_EQ(va.canvas->band().upper(), nullptr);
            continue;
        }
        ASSERT_NE(va.canvas->band().upper(), nullptr);
        const double half_width = *c.percent / 100 * full_scale;
        for (std::size_t i : {std::size_t{1}, reference.x.size() / 2, reference.x.size() - 1}) {
            EXPECT_TRUE(passes(va.canvas->band().upper(), reference.x[i], reference.y[i] + half_width)) << i;
            EXPECT_TRUE(passes(va.canvas->band().lower(), reference.x[i], reference.y[i] - half_width)) << i;
        }
        EXPECT_EQ(va.canvas->band().upper()->channelFillGraph(), va.canvas->band().lower());
        EXPECT_LT(va.canvas->band().upper()->brush().color().alpha(), 255);
    }
    ASSERT_NE(va.canvas->band().upper(), nullptr);
    // It is no curve: the legend names the stored curve and the reference, nothing more.
    EXPECT_EQ(va.canvas->curve_legend().entries().size(), 2u);

    QTest::mouseClick(va.references->remove_button, Qt::LeftButton);
    EXPECT_EQ(va.canvas->band().lower(), nullptr);
    EXPECT_EQ(va.canvas->band().upper(), nullptr);
    load_reference(va, "good.csv");
    EXPECT_NE(va.canvas->band().upper(), nullptr) << "the tolerance typed holds for the next reference";
}

TEST_F(VerdictTest, AToleranceThatIsNoNumberOfAtLeastZeroIsInvalidInput) {
    auto& va = show<VAChar>();
    for (const QString typed : {"x", "-1", "inf"}) {
        SCOPED_TRACE(typed.toStdString());
        va.status->clear();
        fill_va(va, "sim:resistor");
        va.references->tolerance_in->setText(typed);
        measure_and_wait(va);
        EXPECT_EQ(log(va), "Invalid input value!\nTolerance [%]: '" + typed +
                               "' is not a decimal number of at least 0\n");
    }
    EXPECT_TRUE(recorder->links().empty());
}

// A family measured against the saved family: each curve against the reference curve of its own
// gate voltage, each line naming its curve; the reference's curves named apart in the legend; the
// log scrolled to its last line.
TEST_F(VerdictTest, AFamilysCurvesAreEachComparedWithTheirOwnReferenceCurveAndNamed) {
    auto& nmos = show<NMOSOut>();
    const Values family = {{"g_voltage", "1800"},    {"d_resistor", "100"}, {"start", "0"},
                           {"stop", "3300"},         {"step", "100"},       {"curves", "3"},
                           {"g_voltage_step", "200"}};
    fill(nmos, "sim:nmos-output", family);
    measure_and_wait(nmos);
    ASSERT_EQ(nmos.X.size(), 3u);
    nmos.work->save_to(path("family.json"));
    load_reference(nmos, "family.json");
    QStringList legend;
    for (const plot::LegendEntry& entry : nmos.canvas->curve_legend().entries()) {
        legend << entry.text;
    }
    EXPECT_TRUE(legend.contains("U_g = 2000 mV (reference)")) << legend.join(", ").toStdString();

    nmos.references->tolerance_in->setText("5");
    nmos.hold_check->setChecked(false);
    measure_and_wait(nmos);
    QStringList lines = log(nmos).split('\n', Qt::SkipEmptyParts);
    lines = lines.mid(lines.size() - 3);
    ASSERT_EQ(lines.size(), 3);
    const char* names[] = {"U_g = 1800 mV", "U_g = 2000 mV", "U_g = 2200 mV"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_THAT(
            lines[k].toStdString(),
            StartsWith(std::string(names[k]) + ": Against reference family.json (" + names[k] + "): max "));
        EXPECT_THAT(lines[k].toStdString(), HasSubstr("; within 5 %"));
        EXPECT_EQ(nmos.model.curves()[static_cast<std::size_t>(k)].comparison->reference_curve, k);
    }
    EXPECT_EQ(nmos.verdict->indicator->text(), "PASS");
    const QScrollBar* scroll = nmos.status->verticalScrollBar();
    QApplication::processEvents(); // the verdict and the results have taken their room
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

// A curve at a gate voltage the reference family was not measured at is not judged against
// another voltage's curve: it cannot be compared, and says why.
TEST_F(VerdictTest, AFamilyCurveWithoutAReferenceAtItsOwnValueCannotBeCompared) {
    auto& nmos = show<NMOSOut>();
    fill(nmos, "sim:nmos-output",
         {{"g_voltage", "1800"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "3300"},
          {"step", "100"},
          {"curves", "3"},
          {"g_voltage_step", "200"}});
    measure_and_wait(nmos);
    nmos.work->save_to(path("family.json")); // 1800, 2000 and 2200 mV
    load_reference(nmos, "family.json");
    nmos.references->tolerance_in->setText("5");
    nmos.hold_check->setChecked(false);
    fill(nmos, "sim:nmos-output", {{"g_voltage", "2000"}, {"curves", "2"}, {"g_voltage_step", "400"}});
    measure_and_wait(nmos);

    QStringList lines = log(nmos).split('\n', Qt::SkipEmptyParts);
    lines = lines.mid(lines.size() - 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_THAT(lines[0].toStdString(),
                StartsWith("U_g = 2000 mV: Against reference family.json (U_g = 2000 mV): max "));
    EXPECT_THAT(lines[0].toStdString(), HasSubstr("; within 5 %"));
    EXPECT_THAT(lines[1].toStdString(), StartsWith("U_g = 2400 mV: No comparison with reference family.json: "
                                                   "no reference curve at 2400 mV"));
    EXPECT_EQ(nmos.model.curves()[1].comparison->reference_curve, -1);
    EXPECT_EQ(nmos.verdict->indicator->text(), "cannot compare");
}

// While the next part is measured, and after a run that ended without a whole part, the last
// part's verdict is gone; the count stays.
TEST_F(VerdictTest, TheLastPartsVerdictIsGoneWhileTheNextIsMeasuredAndAfterAFailedRun) {
    auto& va = show<VAChar>();
    run_va(va, "sim:resistor");
    va.choose_csv_file = [this](QWidget*) { return path("good.csv"); };
    va.csv_save();
    load_reference(va, "good.csv");
    va.references->tolerance_in->setText("5");
    run_va(va, "sim:resistor");
    ASSERT_EQ(va.verdict->indicator->text(), "PASS");

    fill_va(va, "sim:diode", "0", "1500", "100");
    QTest::mouseClick(va.measure, Qt::LeftButton);
    ASSERT_TRUE(va.running());
    const QString during = va.verdict->indicator->text();
    wait_until_idle(va);
    EXPECT_EQ(during, "…");
    EXPECT_EQ(va.verdict->indicator->text(), "FAIL");

    fill_va(va, "sim:resistor", "abc");
    QTest::mouseClick(va.measure, Qt::LeftButton);
    EXPECT_EQ(va.verdict->indicator->text(), "");
    EXPECT_EQ(va.verdict->deciding->text(), "No part judged: the run did not start.");
    EXPECT_EQ(va.verdict->counts->text(), "This session: 1 passed, 1 failed");

    faults->unplug_after_bytes = 40;
    run_va(va, "sim:resistor");
    EXPECT_EQ(va.verdict->indicator->text(), "");
    EXPECT_EQ(va.verdict->deciding->text(), "No part judged: the run did not finish.");
}

// A reference that cannot be compared at all reports in red, in view.
TEST_F(VerdictTest, TheRedNoComparisonLineIsScrolledIntoView) {
    auto& va = show<VAChar>();
    std::ofstream(path("far.csv").toStdString()) << "5000.0,6000.0\r\n1.0,2.0\r\n";
    load_reference(va, "far.csv");
    for (int run = 0; run < 4; ++run) {
        run_va(va, "sim:resistor");
    }
    EXPECT_THAT(last_line(va).toStdString(), StartsWith("No comparison with reference far.csv: "));
    EXPECT_TRUE(fragments(*va.status).back().red);
    const QScrollBar* scroll = va.status->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    const QRect end = va.status->cursorRect(QTextCursor(va.status->document()->lastBlock()));
    EXPECT_TRUE(va.status->viewport()->rect().intersects(end));
}

} // namespace
} // namespace gui_testing
