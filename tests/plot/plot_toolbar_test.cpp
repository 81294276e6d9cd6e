// The plot's navigation bar: the views visited, the readout of the nearest measured point, the
// log axis and saving the figure.

#include "plot/curve_plot.h"
#include "plot/plot_toolbar.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace plot;

class PlotToolbarTest : public testing::Test {
protected:
    void SetUp() override {
        plot.resize(640, 480);
        plot.show();
        std::vector<double> x;
        std::vector<double> y;
        for (int k = 0; k <= 100; k += 10) {
            x.push_back(k);
            y.push_back(k / 10.0);
        }
        plot.show_curves({x}, {y}, {"I_b = 0.02 mA"}, "x", "y");
        home_x = plot.xAxis->range();
    }
    // A drag with the left button from `from` to `to`, as the mouse would make it.
    void drag(QPoint from, QPoint to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), plot.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&plot, &event);
    }

    CurvePlot plot;
    PlotToolbar toolbar{&plot};
    QCPRange home_x;
};

TEST_F(PlotToolbarTest, PanAndZoomChangeTheViewAndBackForwardHomeWalkTheHistory) {
    EXPECT_FALSE(toolbar.back->isEnabled());
    toolbar.pan->click();
    drag({300, 200}, {200, 200});
    const QCPRange panned = plot.xAxis->range();
    EXPECT_GT(panned.lower, home_x.lower);
    EXPECT_DOUBLE_EQ(panned.size(), home_x.size());
    EXPECT_TRUE(plot.view_held()); // a live run now leaves this view alone

    toolbar.zoom->click();
    EXPECT_FALSE(toolbar.pan->isChecked());
    drag({200, 150}, {400, 300});
    const QCPRange zoomed = plot.xAxis->range();
    EXPECT_LT(zoomed.size(), panned.size());

    toolbar.back->click();
    EXPECT_EQ(plot.xAxis->range(), panned);
    toolbar.back->click();
    EXPECT_EQ(plot.xAxis->range(), home_x);
    EXPECT_FALSE(toolbar.back->isEnabled());
    toolbar.forward->click();
    EXPECT_EQ(plot.xAxis->range(), panned);
    toolbar.home->click();
    EXPECT_EQ(plot.xAxis->range(), home_x);
    EXPECT_FALSE(plot.view_held());
}

TEST_F(PlotToolbarTest, TheReadoutShowsTheNearestMeasuredPointAndClearsWhenThePointerLeaves) {
    const QPoint at(plot.xAxis->coordToPixel(52), plot.yAxis->coordToPixel(5.3));
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(toolbar.coordinates->text(), "I_b = 0.02 mA: x = 50.00, y = 5.000");
    // Axes that name their units name the readout's.
    plot.xAxis->setLabel("U_c [mV]");
    plot.yAxis->setLabel("I_c [mA]");
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(toolbar.coordinates->text(), "I_b = 0.02 mA: U_c = 50.00 mV, I_c = 5.000 mA");
    // Its own line, the width of the bar, wrapping rather than losing the y value.
    EXPECT_TRUE(toolbar.coordinates->wordWrap());
    toolbar.resize(300, toolbar.heightForWidth(300));
    toolbar.show();
    QCoreApplication::processEvents();
    EXPECT_GT(toolbar.coordinates->width(), toolbar.save->x());
    EXPECT_GE(toolbar.save->y(), toolbar.coordinates->geometry().bottom());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plot, &leave);
    EXPECT_EQ(toolbar.coordinates->text(), "");
}

// Log x and Log y switch their axis' scale and keep the zoom and the views visited: Back and
// Forward walk them on the new scale, a view reaching zero shown from its smallest positive value.
TEST_F(PlotToolbarTest, TheLogTogglesSwitchTheirAxisAndKeepTheZoomAndItsHistory) {
    toolbar.log_y->click();
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLogarithmic);
    toolbar.log_y->click();
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLinear);

    toolbar.zoom->click();
    drag({static_cast<int>(plot.xAxis->coordToPixel(20)), 150},
         {static_cast<int>(plot.xAxis->coordToPixel(80)), 300});
    const QCPRange zoomed = plot.xAxis->range();
    ASSERT_GT(zoomed.lower, 0);
    toolbar.log_x->click();
    EXPECT_EQ(plot.xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLinear);
    EXPECT_EQ(plot.xAxis->range(), zoomed);
    ASSERT_TRUE(toolbar.back->isEnabled());
    toolbar.back->click(); // the fitted view, which reached below zero
    EXPECT_GT(plot.xAxis->range().lower, 0);
    EXPECT_LE(plot.xAxis->range().lower, 10);
    EXPECT_EQ(plot.xAxis->range().upper, home_x.upper);
    toolbar.forward->click();
    EXPECT_EQ(plot.xAxis->range(), zoomed);
    toolbar.log_x->click();
    EXPECT_EQ(plot.xAxis->scaleType(), QCPAxis::stLinear);
    EXPECT_EQ(plot.xAxis->range(), zoomed);
    toolbar.back->click();
    EXPECT_EQ(plot.xAxis->range(), home_x);
}

TEST_F(PlotToolbarTest, SaveWritesTheFigureInTheFormatOfTheNameOrSaysWhyNot) {
    QTemporaryDir dir;
    struct Case {
        QString file;
        QString error;
    };
    std::vector<Case> cases = {{dir.filePath("figure.png"), ""},
                               {dir.filePath("figure.pdf"), ""},
                               {dir.filePath("figure.jpg"), ""},
                               {dir.path(), "is a directory"}};
    if (QFile::exists("/dev/full")) {
        cases.push_back({"/dev/full", "No space left on device"});
    }
    for (const Case& c : cases) {
        toolbar.choose_file = [&](QWidget*) { return c.file; };
        std::optional<QString> reported;
        const auto connection =
            QObject::connect(&toolbar, &PlotToolbar::figure_saved, &toolbar,
                             [&](const QString&, const QString& error) { reported = error; });
        toolbar.save->click();
        QObject::disconnect(connection);
        ASSERT_TRUE(reported) << c.file.toStdString();
        EXPECT_TRUE(reported->contains(c.error)) << reported->toStdString();
        EXPECT_EQ(reported->isEmpty(), c.error.isEmpty()) << c.file.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_GT(QFile(c.file).size(), 0) << c.file.toStdString();
        }
    }
}

} // namespace

namespace {

// Cursor A by a click, B by a Shift+click, each on the nearest measured point; the readout gives
// both points with units, the differences and the slope as the screen names it; the arrow keys
// move the cursor placed last (or chosen with A or B) point by point; Escape removes both.
TEST_F(PlotToolbarTest, TwoCursorsReadOutBothPointsTheirDifferencesAndTheNamedSlope) {
    plot.xAxis->setLabel("U [mV]");
    plot.yAxis->setLabel("I [mA]");
    toolbar.set_slope({"r_d", true});
    const auto at = [this](double x, double y) {
        return QPoint(plot.xAxis->coordToPixel(x), plot.yAxis->coordToPixel(y));
    };
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, at(21, 2.2));
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::ShiftModifier, at(58, 6.1));
    ASSERT_TRUE(plot.cursors().at(0) && plot.cursors().at(1));
    const struct {
        std::function<void()> act;
        const char* expected;
    } steps[] = {
        {[] {}, "A (I_b = 0.02 mA): U = 20.00 mV, I = 2.000 mA    B (I_b = 0.02 mA): U = 60.00 mV, "
                "I = 6.000 mA    ΔU = 40.00 mV, ΔI = 4.000 mA, r_d = ΔU/ΔI = 10.00 Ω"},
        {[this] { QTest::keyClick(&plot, Qt::Key_Left); }, // B was placed last
         "A (I_b = 0.02 mA): U = 20.00 mV, I = 2.000 mA    B (I_b = 0.02 mA): U = 50.00 mV, I = 5.000 mA    "
         "ΔU = 30.00 mV, ΔI = 3.000 mA, r_d = ΔU/ΔI = 10.00 Ω"},
        {[this] {
             QTest::keyClick(&plot, Qt::Key_A);
             QTest::keyClick(&plot, Qt::Key_Right);
             toolbar.set_slope({"g_m", false});
         },
         "A (I_b = 0.02 mA): U = 30.00 mV, I = 3.000 mA    B (I_b = 0.02 mA): U = 50.00 mV, I = 5.000 mA    "
         "ΔU = 20.00 mV, ΔI = 2.000 mA, g_m = ΔI/ΔU = 100.0 mS"},
        {[this] {
             for (int k = 0; k < 2; ++k) {
                 QTest::keyClick(&plot, Qt::Key_Right);
             }
         },
         "A (I_b = 0.02 mA): U = 50.00 mV, I = 5.000 mA    B (I_b = 0.02 mA): U = 50.00 mV, I = 5.000 mA    "
         "ΔU = 0.00 mV, ΔI = 0.000 mA (ΔU = 0: no g_m)"},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(toolbar.cursor_readout->text().toStdString(), step.expected);
    }
    for (int k = 0; k < 20; ++k) {
        QTest::keyClick(&plot, Qt::Key_Right); // stops at the curve's last point
    }
    EXPECT_EQ(plot.cursors().at(0)->x, 100);
    QTest::keyClick(&plot, Qt::Key_Escape);
    EXPECT_FALSE(plot.cursors().at(0) || plot.cursors().at(1));
    EXPECT_EQ(toolbar.cursor_readout->text(), "");
    // With Zoom on, a click is the zoom's, not a cursor's.
    toolbar.zoom->click();
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, at(21, 2.2));
    EXPECT_FALSE(plot.cursors().at(0));
}

} // namespace

namespace {

QPoint pixel(const CurvePlot& plot, double x, double y) {
    return {static_cast<int>(plot.xAxis->coordToPixel(x)), static_cast<int>(plot.yAxis->coordToPixel(y))};
}

// Hiding the curve a cursor sits on takes the cursor away: the readout no longer names the
// curve, and the arrow keys walk nothing hidden. The other cursor, on a curve shown, stays; a
// click near the hidden curve lands on a shown one.
TEST(Cursors, ACursorOnACurveThatIsHiddenGoes) {
    CurvePlot plot;
    PlotToolbar toolbar{&plot};
    plot.resize(640, 480);
    plot.show();
    plot.show_curves({{0, 10, 20, 30}, {0, 10, 20, 30}}, {{0, 1, 2, 3}, {10, 11, 12, 13}}, {"low", "high"},
                     "U [mV]", "I [mA]");
    plot.replot();
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, pixel(plot, 10, 11));
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::ShiftModifier, pixel(plot, 20, 2));
    ASSERT_EQ(plot.cursors().at(0)->curve, CurveId::stored(1));
    ASSERT_EQ(plot.cursors().at(1)->curve, CurveId::stored(0));

    plot.set_curve_shown(CurveId::stored(1), false);
    EXPECT_FALSE(plot.cursors().at(0));
    ASSERT_TRUE(plot.cursors().at(1));
    EXPECT_FALSE(toolbar.cursor_readout->text().contains("high"))
        << toolbar.cursor_readout->text().toStdString();
    EXPECT_TRUE(toolbar.cursor_readout->text().startsWith("B (low)"));
    QTest::keyClick(&plot, Qt::Key_A);
    QTest::keyClick(&plot, Qt::Key_Right);
    EXPECT_FALSE(plot.cursors().at(0)) << "nothing to walk";
    EXPECT_EQ(plot.cursors().at(1)->point, 2u);

    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, pixel(plot, 10, 11));
    ASSERT_TRUE(plot.cursors().at(0));
    EXPECT_EQ(plot.cursors().at(0)->curve, CurveId::stored(0));
    // Drawn anew, the store keeps the cursors on points still there and drops the others.
    plot.show_curves({{0, 10, 20, 30}, {0, 10, 20, 30}}, {{0, 1, 2, 3}, {10, 11, 12, 13}}, {"low", "high"},
                     "U [mV]", "I [mA]");
    EXPECT_TRUE(plot.cursors().at(0) && plot.cursors().at(1));
    plot.show_curves({{0, 10, 20}}, {{0, 1, 2.5}}, {"low"}, "U [mV]", "I [mA]");
    EXPECT_TRUE(plot.cursors().at(0));
    EXPECT_FALSE(plot.cursors().at(1)) << "its point changed";
}

// A curve drawn with multipliers is read out as the plot shows it, each value named as the
// quantity it is ("I×1000 = 50000 mA"), and its slope in the measured quantities' units: a
// resistor of 4 ohm measured with Y multiplier 1000 is still 4 ohm, not 4 milliohm.
TEST(Cursors, TheSlopeIsInTheMeasurementsUnitsWhateverTheMultipliers) {
    struct Case {
        Scale scale;
        const char* line;
        const char* hover;
    } const cases[] = {
        {{1, 1},
         "A: U = 200.0 mV, I = 50.00 mA    B: U = 600.0 mV, I = 150.0 mA    ΔU = 400.0 mV, ΔI = 100.0 mA, "
         "r_d = ΔU/ΔI = 4.000 Ω",
         "U = 600.0 mV, I = 150.0 mA"},
        {{1, 1000},
         "A: U = 200.0 mV, I×1000 = 50000 mA    B: U = 600.0 mV, I×1000 = 150000 mA    ΔU = 400.0 mV, "
         "ΔI×1000 = 100000 mA, r_d = ΔU/ΔI = 4.000 Ω",
         "U = 600.0 mV, I×1000 = 150000 mA"},
        {{2, 1},
         "A: U×2 = 400.0 mV, I = 50.00 mA    B: U×2 = 1200 mV, I = 150.0 mA    ΔU×2 = 800 mV, ΔI = 100.0 mA, "
         "r_d = ΔU/ΔI = 4.00 Ω", // 800 mV has three significant digits
         "U×2 = 1200 mV, I = 150.0 mA"},
        {{-1, 0.001},
         "A: U×(-1) = -200.0 mV, I×0.001 = 0.05000 mA    B: U×(-1) = -600.0 mV, I×0.001 = 0.1500 mA    "
         "ΔU×(-1) = -400.0 mV, ΔI×0.001 = 0.1000 mA, r_d = ΔU/ΔI = 4.000 Ω",
         "U×(-1) = -600.0 mV, I×0.001 = 0.1500 mA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hover);
        CurvePlot plot;
        PlotToolbar toolbar{&plot};
        toolbar.set_slope({"r_d", true});
        plot.resize(640, 480);
        std::vector<double> x, y;
        for (int k = 0; k <= 10; ++k) {
            x.push_back(c.scale.x * 100 * k);       // mV
            y.push_back(c.scale.y * 100 * k / 4.0); // mA through 4 ohm
        }
        plot.show_curves({x}, {y}, {}, "U [mV]", "I [mA]", {c.scale});
        plot.replot();
        plot.cursors().place(0, pixel(plot, x[2], y[2]));
        plot.cursors().place(1, pixel(plot, x[6], y[6]));
        EXPECT_EQ(toolbar.cursor_readout->text().toStdString(), c.line);
        EXPECT_EQ(plot.readout().at(pixel(plot, x[6], y[6])).toStdString(), c.hover);
    }
}

// Curves drawn with different multipliers give no differences: their shown values are not of
// one quantity.
TEST(Cursors, CurvesDrawnWithDifferentMultipliersGiveNoDifferences) {
    CurvePlot plot;
    PlotToolbar toolbar{&plot};
    plot.resize(640, 480);
    plot.show_curves({{0, 100, 200}, {0, 100, 200}}, {{0, 1, 2}, {0, 1000, 2000}}, {"plain", "times 1000"},
                     "U [mV]", "I [mA]", {{1, 1}, {1, 1000}});
    plot.replot();
    plot.cursors().place(0, pixel(plot, 100, 1));
    plot.cursors().place(1, pixel(plot, 200, 2000));
    EXPECT_EQ(toolbar.cursor_readout->text().toStdString(),
              "A (plain): U = 100.0 mV, I = 1.000 mA    B (times 1000): U = 200.0 mV, I×1000 = 2000 mA    (A "
              "and B drawn with different multipliers: no differences)");
}

// One rule for every number the readout shows: four significant digits, trailing zeros kept;
// the hover line and the cursor line show a point alike; a difference keeps the decimals of its
// values, a slope no more digits than its differences.
TEST(Readout, EveryValueHasFourSignificantDigitsAndDifferencesTheirValuesDecimals) {
    const std::pair<double, const char*> values[] = {
        {4.3, "4.300"},     {712.34, "712.3"}, {0.0147, "0.01470"}, {3300, "3300"},      {12345.6, "12346"},
        {9.99996, "10.00"}, {0, "0"},          {-0.5, "-0.5000"},   {1e-9, "1.000e-09"}, {2.5e9, "2.500e+09"},
    };
    for (const auto& [value, text] : values) {
        EXPECT_EQ(significant(value).toStdString(), text) << value;
    }
    EXPECT_EQ(significant(std::numeric_limits<double>::infinity()), "inf");

    CurvePlot plot;
    PlotToolbar toolbar{&plot};
    toolbar.set_slope({"r_d", true});
    plot.resize(640, 480);
    plot.show_curves({{711.4, 729.9, 1500}}, {{13.91, 19.49, 40}}, {}, "U [mV]", "I [mA]");
    plot.replot();
    plot.cursors().place(0, pixel(plot, 711.4, 13.91));
    plot.cursors().place(1, pixel(plot, 729.9, 19.49));
    EXPECT_EQ(toolbar.cursor_readout->text().toStdString(),
              "A: U = 711.4 mV, I = 13.91 mA    B: U = 729.9 mV, I = 19.49 mA    ΔU = 18.5 mV, ΔI = 5.58 mA, "
              "r_d = ΔU/ΔI = 3.32 Ω");
    EXPECT_EQ(plot.readout().at(pixel(plot, 711.4, 13.91)).toStdString(), "U = 711.4 mV, I = 13.91 mA");
}

// The cursors' line keeps its room while no cursor is placed: the first cursor does not move
// the plot.
TEST(Cursors, TheFirstCursorDoesNotMoveThePlot) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* plot = new CurvePlot(&window);
    auto* toolbar = new PlotToolbar(plot, &window);
    column->addWidget(plot, 1);
    column->addWidget(toolbar);
    window.resize(900, 600);
    window.show();
    plot->show_curves({{0, 10, 20}}, {{0, 1, 2}}, {}, "U [mV]", "I [mA]");
    QCoreApplication::processEvents();
    const QRect before = plot->geometry();
    plot->cursors().place(0, pixel(*plot, 10, 1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(toolbar->cursor_readout->text().isEmpty());
    EXPECT_EQ(plot->geometry(), before);
}

} // namespace

namespace {

// A cursors' line too long for the bar wraps, and the bar grows to hold it above its buttons.
TEST(Cursors, ALongCursorLineWrapsAboveTheButtons) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* plot = new CurvePlot(&window);
    auto* toolbar = new PlotToolbar(plot, &window);
    column->addWidget(plot, 1);
    column->addWidget(toolbar);
    window.resize(420, 500);
    window.show();
    plot->show_curves({{0, 10, 20}, {0, 10, 20}}, {{0, 1, 2}, {0, 2, 4}}, {"U_g = 1800 mV", "U_g = 2000 mV"},
                      "U [mV]", "I [mA]");
    QCoreApplication::processEvents();
    plot->cursors().place(0, pixel(*plot, 10, 1));
    plot->cursors().place(1, pixel(*plot, 20, 4));
    for (int level = 0; level < 3; ++level) {
        QCoreApplication::processEvents(); // a layout request goes up one layout at a time
    }
    QLabel* line = toolbar->cursor_readout;
    EXPECT_GE(line->height(), 2 * line->fontMetrics().lineSpacing());
    EXPECT_LE(line->geometry().bottom(), toolbar->home->geometry().top());
}

} // namespace
