// What the window reads off a run: the parameters of the new curves under the status log, and
// the uncertainty of the beta and h11 results, after their unchanged texts.

#include "support/gui_test.h"

#include "gui/panel_splitter.h"
#include "gui/results_view.h"

#include <QLabel>
#include <QRegularExpression>

#include <gmock/gmock.h>

namespace gui_testing {
namespace {

using namespace gui;
using testing::HasSubstr;

class ResultsTest : public GuiTest {
protected:
    template <class Screen> Screen& run(const QString& port, Values values) {
        window->show_frame<Screen>();
        auto& s = window->frame<Screen>();
        fill(s, port, values);
        measure_and_wait(s);
        return s;
    }
    static QStringList rows(const ResultsView& view) {
        QStringList texts;
        for (int row = 0; row < view.rowCount(); ++row) {
            texts << view.row_text(row);
        }
        return texts;
    }
    // The value of the row naming `parameter`, read back from its "1.75 ± 0.02" text.
    static std::optional<double> value_of(const ResultsView& view, const QString& parameter) {
        for (int row = 0; row < view.rowCount(); ++row) {
            if (view.item(row, 1) && view.item(row, 1)->text() == parameter && view.item(row, 2)) {
                bool ok = false;
                const double value = view.item(row, 2)->text().section(' ', 0, 0).toDouble(&ok);
                return ok ? std::optional(value) : std::nullopt;
            }
        }
        return std::nullopt;
    }
};

// The simulated diode's ideality is 1.752; the log is the plain "Measuring...", "Done.".
TEST_F(ResultsTest, TheDiodesParametersAppearUnderTheLogWithUnits) {
    auto& va =
        run<VAChar>("sim:diode", {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}});
    EXPECT_EQ(log(va), "Measuring...\nDone.\n");
    ASSERT_TRUE(va.results->isVisible());
    const auto ideality = value_of(*va.results, "ideality");
    ASSERT_TRUE(ideality) << rows(*va.results).join("\n").toStdString();
    EXPECT_NEAR(*ideality, 1.75, 0.05);
    EXPECT_THAT(rows(*va.results).join("\n").toStdString(), HasSubstr("Curve 1 | vf_1mA | "));
    EXPECT_THAT(rows(*va.results).join("\n").toStdString(), HasSubstr(" | mV | diode"));
    // Only the last run's curves are listed: a second run with Hold lists curve 2 alone.
    run<VAChar>("sim:diode", {});
    ASSERT_EQ(va.X.size(), 2u);
    EXPECT_TRUE(rows(*va.results).front().startsWith("Curve 2 | "))
        << rows(*va.results).front().toStdString();
    QTest::mouseClick(va.clear, Qt::LeftButton);
    EXPECT_FALSE(va.results->isVisible());
}

// A transfer curve that never turns the part on supports no threshold: said so, with the reason,
// never a number.
TEST_F(ResultsTest, AParameterTheCurveCannotSupportIsNotAvailableWithItsReason) {
    auto& nmos =
        run<NMOSTrans>("sim:nmos", {{"d_resistor", "100"}, {"start", "0"}, {"stop", "1000"}, {"step", "10"}});
    ASSERT_TRUE(nmos.results->isVisible());
    ASSERT_GT(nmos.results->rowCount(), 0);
    for (const QString& row : rows(*nmos.results)) {
        EXPECT_THAT(row.toStdString(), testing::MatchesRegex(".* \\| not available \\(.+\\)"))
            << row.toStdString();
    }
}

TEST_F(ResultsTest, CustomSweepsHaveNoParametersAndKeepThePlainLook) {
    auto& custom = run<Custom>("sim:loopback",
                               {{"dac2_voltage", "1000"}, {"start", "0"}, {"stop", "300"}, {"step", "100"}});
    EXPECT_EQ(log(custom), "Measuring...\nDone.\n");
    EXPECT_FALSE(custom.results->isVisible());
}

// Each curve of a family gets its own parameters, under its label.
TEST_F(ResultsTest, EachFamilyCurveIsListedUnderItsLabel) {
    auto& nmos = run<NMOSOut>("sim:nmos-output", {{"g_voltage", "1800"},
                                                  {"d_resistor", "100"},
                                                  {"start", "0"},
                                                  {"stop", "3300"},
                                                  {"step", "20"},
                                                  {"curves", "2"}});
    const QString all = rows(*nmos.results).join("\n");
    EXPECT_THAT(all.toStdString(), HasSubstr("U_g = 1800 mV | saturation_current | "));
    EXPECT_THAT(all.toStdString(), HasSubstr("U_g = 2000 mV | saturation_current | "));
}

// Notes speak in plain numbers, as the unit next to them reads: no powers of ten.
TEST(ParameterCells, NotesWriteTheirNumbersPlainly) {
    const std::pair<const char*, const char*> cases[] = {
        {"at Vce = 1.71e+03 mV, the middle of the active region (422 to 2.82e+03 mV)",
         "at Vce = 1710 mV, the middle of the active region (422 to 2820 mV)"},
        {"the curve does not reach 2.5e-05 mA", "the curve does not reach 0.000025 mA"},
        {"above 1e+06 ohm", "above 1000000 ohm"},
        {"-3.2e+01 and 4.5E-1", "-32 and 0.45"},
        {"(2.50 ± 0.28)e-09 and the 12-bit readings, 3e-0", "(2.50 ± 0.28)e-09 and the 12-bit readings, 3"},
    };
    for (const auto& [note, plain] : cases) {
        EXPECT_EQ(plain_numbers(note), plain) << note;
    }
    analysis::Parameter p{0, "early_voltage", std::nullopt, 0, "V", "npn", "still rising at 1.71e+03 mV", {}};
    EXPECT_EQ(parameter_cells(p)[1], "not available (still rising at 1710 mV)");
}

// A value that shares a power of ten with its uncertainty is given the unit's prefix instead,
// keeping every digit; units the view does not know keep the value as it is.
TEST(ParameterCells, TinyAndHugeValuesTakeAPrefixedUnit) {
    const struct {
        const char *value, *unit, *shown, *shown_unit;
    } cases[] = {
        {"(2.43 ± 0.39)e-09", "A", "2.43 ± 0.39", "nA"},
        {"(2.50 ± 0.28)e-09", "mA", "2.50 ± 0.28", "pA"},
        {"(2.5 ± 0.3)e-08", "mA", "25 ± 3", "pA"},
        {"(1.20 ± 0.05)e+06", "ohm", "1.20 ± 0.05", "Mohm"},
        {"(4.1 ± 0.2)e-04", "V", "410 ± 20", "µV"},
        {"(2.43 ± 0.39)e-09", "1/V", "(2.43 ± 0.39)e-09", "1/V"},
        {"(2.43 ± 0.39)e-20", "A", "(2.43 ± 0.39)e-20", "A"},
        {"1.747 ± 0.021", "", "1.747 ± 0.021", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_value(QString::fromUtf8(c.value), c.unit),
                  (std::pair<QString, QString>{QString::fromUtf8(c.shown), QString::fromUtf8(c.shown_unit)}))
            << c.value << " " << c.unit;
    }
}

// A family fills the list curve by curve: it shows the newest curve, and each note whole on as
// many lines as it takes; it grows when the window does.
TEST_F(ResultsTest, TheListShowsTheNewestCurveAndWholeNotes) {
    auto& npn = run<NPNOut>("sim:npn-output", {{"b_resistor", "10000"},
                                               {"b_current", "0.01"},
                                               {"c_resistor", "100"},
                                               {"start", "0"},
                                               {"stop", "3300"},
                                               {"step", "50"},
                                               {"curves", "4"},
                                               {"b_current_step", "0.01"}});
    ResultsView& view = *npn.results;
    ASSERT_TRUE(view.isVisible());
    int newest = 0;
    for (int row = 0; row < view.rowCount(); ++row) {
        if (view.item(row, 0)->text() == QString::fromStdString(npn.labels.back())) {
            newest = row;
            break;
        }
    }
    ASSERT_GT(newest, 0);
    EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(view.model()->index(newest, 1)).topLeft()));
    for (int row = 0; row < view.rowCount(); ++row) {
        for (int column = 1; column < view.columnCount(); ++column) {
            const QTableWidgetItem* cell = view.item(row, column);
            if (cell == nullptr) {
                continue;
            }
            EXPECT_FALSE(cell->text().contains(QRegularExpression(R"(\de[-+]\d)")))
                << cell->text().toStdString();
            // Whole: as many lines as the text takes in its width (spanned cells span the rest).
            int width = 0;
            for (int k = column; k < column + view.columnSpan(row, column); ++k) {
                width += view.columnWidth(k);
            }
            const QRect needed = view.fontMetrics().boundingRect(QRect(0, 0, width - 8, 10000),
                                                                 Qt::TextWordWrap, cell->text());
            EXPECT_GE(view.rowHeight(row), needed.height()) << cell->text().toStdString();
        }
    }
    const int height = view.height();
    window->resize(window->width(), window->height() + 300);
    QApplication::processEvents();
    EXPECT_GT(view.height(), height);
}

// The height the user drags the list to stays from run to run and after Clear; the plot does
// not jump as a run starts.
TEST_F(ResultsTest, TheListKeepsTheHeightTheUserGaveIt) {
    const Values form = {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "50"}};
    auto& va = run<VAChar>("sim:diode", form);
    ASSERT_TRUE(va.results->isVisible());
    QList<int> sizes = va.panel->sizes();
    const int results = va.panel->indexOf(va.results);
    sizes[0] -= 40;
    sizes[results] += 40;
    va.panel->setSizes(sizes);
    const int chosen = va.panel->sizes()[results];
    const int plot = va.canvas->height();
    fill(va, "sim:diode", form);
    QTest::mouseClick(va.measure, Qt::LeftButton);
    EXPECT_EQ(va.canvas->height(), plot);
    wait_until_idle(va);
    EXPECT_EQ(va.panel->sizes()[results], chosen);
    QTest::mouseClick(va.clear, Qt::LeftButton);
    run<VAChar>("sim:diode", form);
    EXPECT_EQ(va.panel->sizes()[results], chosen);
}

TEST(ParameterCells, AMissingValueSaysWhyInOneCell) {
    analysis::Parameter missing{0, "vf_10mA", std::nullopt, 0, "mV", "diode", "the curve stays below 10 mA",
                                {}};
    EXPECT_EQ(parameter_cells(missing),
              (QStringList{"vf_10mA", "not available (the curve stays below 10 mA)"}));
    analysis::Parameter known{0, "ideality", 1.752, 0.021, "", "diode", "", {}};
    EXPECT_EQ(parameter_cells(known), (QStringList{"ideality", "1.752 ± 0.021", "", "diode"}));
}

// The result text is exactly as before; the line under the log says how far it can be trusted.
TEST_F(ResultsTest, BetaAndH11CarryTheirUncertaintyAfterTheUnchangedText) {
    auto& beta = run<NPNBeta>("sim:npn",
                              {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}});
    EXPECT_THAT(log(beta).toStdString(),
                testing::MatchesRegex("Measuring...\nI_b = .* mA, I_c = .* mA\nBeta = [0-9]+\nDone.\n"));
    ASSERT_TRUE(beta.uncertainty->isVisible());
    // Said to be about the result above, so that it does not read as a second result.
    EXPECT_THAT(beta.uncertainty->text().toStdString(),
                testing::MatchesRegex(
                    "Uncertainty of the result above: Beta = [0-9]+ ± [0-9]+ from the 12-bit readings."));
    EXPECT_FALSE(beta.uncertainty->styleSheet().contains("red"));

    // A current step of 0.0001 mA is below what the readings resolve.
    auto& h11 = run<NPNH11>(
        "sim:npn",
        {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.01"}, {"stop", "0.0101"}});
    EXPECT_THAT(log(h11).toStdString(),
                testing::MatchesRegex("Measuring...\nh11 = .* ohm at i_c = .* mA\n\nDone.\n"));
    ASSERT_TRUE(h11.uncertainty->isVisible());
    EXPECT_TRUE(h11.uncertainty->text().startsWith("h11 cannot be stated"))
        << h11.uncertainty->text().toStdString();
    EXPECT_TRUE(h11.uncertainty->styleSheet().contains("red"));
}

} // namespace
} // namespace gui_testing
