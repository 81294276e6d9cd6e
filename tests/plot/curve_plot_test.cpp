// The plot of a curve screen, asked through its own queries: which curves it draws and how,
// names and the legend's entries, hiding, the band, the log axes, the view and the live curve.

#include "plot/curve_plot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace plot;

std::vector<QString> names(const CurvePlot& plot) {
    std::vector<QString> all;
    for (const DrawnCurve& curve : plot.drawn_curves()) {
        all.push_back(curve.name);
    }
    return all;
}

std::vector<QString> entries(const CurvePlot& plot) {
    std::vector<QString> all;
    for (const LegendEntry& entry : plot.curve_legend().entries()) {
        all.push_back(entry.text);
    }
    return all;
}

// Without a name anywhere there is no legend, as the screens always had; once a curve is named
// (a family's value, a reference) every curve has an entry, a plain one as the results list
// names it, so no line is left unexplained beside the named ones.
TEST(CurvePlot, NamedCurvesAndReferencesMakeTheLegendAndPlainCurvesJoinIt) {
    CurvePlot plot;
    plot.show_curves({{0, 1}, {0, 1}}, {{0, 1}, {0, 2}}, {}, "x", "y");
    EXPECT_FALSE(plot.legend->visible());
    EXPECT_EQ(names(plot), (std::vector<QString>{"", ""}));
    EXPECT_TRUE(plot.curve_legend().entries().empty());

    plot.show_curves({{0, 1}, {0, 1}}, {{0, 1}, {0, 2}}, {"", "I_b = 0.0147 mA"}, "x", "y");
    EXPECT_TRUE(plot.legend->visible());
    EXPECT_EQ(entries(plot), (std::vector<QString>{"Curve 1", "I_b = 0.0147 mA"}));

    plot.show_curves({{0, 1}}, {{0, 1}}, {}, "x", "y");
    plot.add_reference("known good (reference)", {0, 1, 2}, {0, 3, 9});
    EXPECT_EQ(entries(plot), (std::vector<QString>{"Curve 1", "known good (reference)"}));
    const std::vector<DrawnCurve> drawn = plot.drawn_curves();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].curve, CurveId::reference(0));
    EXPECT_EQ(drawn[1].pen.style(), Qt::DashLine);
    EXPECT_EQ(drawn[1].pen.color(), QColor(0xa0a0a0));
    EXPECT_GE(plot.yAxis->range().upper, 9); // references are fitted too

    plot.clear();
    ASSERT_EQ(plot.drawn_curves().size(), 1u); // Clear keeps the reference
    EXPECT_EQ(plot.drawn_curves()[0].name, "known good (reference)");
    EXPECT_EQ(plot.xAxis->label(), "");
    plot.clear_references();
    EXPECT_TRUE(plot.drawn_curves().empty());
    EXPECT_FALSE(plot.legend->visible());
}

// Curve j keeps pen j when the store is drawn anew, whatever came before it.
TEST(CurvePlot, EveryStoredCurveIsDrawnInThePenOfItsPlace) {
    CurvePlot plot;
    Curves X(9, std::vector<double>{0, 1});
    Curves Y(9, std::vector<double>{0, 1});
    X[1].clear();
    Y[1].clear();
    plot.show_curves(X, Y, {}, "x", "y");
    const std::vector<DrawnCurve> drawn = plot.drawn_curves();
    ASSERT_EQ(drawn.size(), 9u);
    for (std::size_t j = 0; j < drawn.size(); ++j) {
        EXPECT_EQ(drawn[j].curve, CurveId::stored(j));
        EXPECT_EQ(drawn[j].pen, curve_pen(j)) << j;
        EXPECT_TRUE(drawn[j].shown);
    }
    EXPECT_EQ(drawn[1].points, 0u);
    EXPECT_EQ(drawn[2].points, 2u);
}

// A click on a legend entry hides its curve (and leaves it out of the readout and the fit) and
// greys the entry; a second click shows it; the choice outlives a redraw of the store.
TEST(CurvePlot, AClickOnALegendEntryHidesOrShowsItsCurve) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show();
    plot.show_curves({{0, 10}, {0, 10}}, {{0, 1}, {0, 100}}, {"small", "large"}, "x", "y");
    plot.replot();
    const auto click_entry = [&plot](int k) {
        const QPoint at = plot.legend->item(k)->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, plot.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&plot, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, plot.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&plot, &release);
    };
    click_entry(1);
    EXPECT_FALSE(plot.drawn_curves()[1].shown);
    EXPECT_FALSE(plot.curve_legend().entries()[1].shown);
    EXPECT_EQ(plot.legend->item(1)->textColor(), QColor(Qt::gray));
    const auto nearest = plot.nearest_point({plot.xAxis->coordToPixel(10), plot.yAxis->coordToPixel(100)});
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->curve, CurveId::stored(0));
    plot.fit();
    EXPECT_LT(plot.yAxis->range().upper, 10); // fitted to what is drawn
    plot.show_curves({{0, 10}, {0, 10}, {0, 10}}, {{0, 1}, {0, 100}, {0, 2}}, {"small", "large", "new"}, "x",
                     "y");
    EXPECT_FALSE(plot.drawn_curves()[1].shown);
    EXPECT_TRUE(plot.drawn_curves()[2].shown);
    plot.replot();
    click_entry(1);
    EXPECT_TRUE(plot.drawn_curves()[1].shown);
    EXPECT_EQ(plot.legend->item(1)->textColor(), QColor(Qt::black));
}

// Either axis can be logarithmic: the points at or below zero on it are left out of the fit, and
// a span shorter than a decade still carries tick labels.
TEST(CurvePlot, EitherAxisCanBeLogarithmicAndAlwaysHasTickLabels) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{-5, 0, 200, 300, 500}}, {{1, 1, 2, 3, 5}}, {}, "x", "y");
    plot.set_log_x(true);
    plot.set_log_y(true);
    plot.replot();
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
        EXPECT_EQ(axis->scaleType(), QCPAxis::stLogarithmic);
        EXPECT_GT(axis->range().lower, 0);
        EXPECT_GE(axis->tickVectorLabels().size(), 2) << "a span of less than a decade";
    }
    plot.set_log_x(false);
    EXPECT_EQ(plot.xAxis->scaleType(), QCPAxis::stLinear);
    EXPECT_LT(plot.xAxis->range().lower, 0);
}

// A view the user chose stays when an axis turns logarithmic: from its smallest positive value
// on where it reached zero, as it was where it did not; and back on the linear axis.
TEST(CurvePlot, ALogAxisKeepsTheViewTheUserChose) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{-100, 0, 2, 50, 400, 3000}}, {{-1, 0, 0.02, 0.5, 4, 30}}, {}, "x", "y");
    plot.xAxis->setRange(100, 1000);
    plot.yAxis->setRange(-5, 10);
    plot.hold_view();
    plot.set_log_x(true);
    EXPECT_EQ(plot.xAxis->range(), QCPRange(100, 1000));
    plot.set_log_y(true);
    EXPECT_GT(plot.yAxis->range().lower, 0);
    EXPECT_LE(plot.yAxis->range().lower, 0.02);
    EXPECT_EQ(plot.yAxis->range().upper, 10);
    EXPECT_TRUE(plot.view_held());
    plot.set_log_x(false);
    EXPECT_EQ(plot.xAxis->range(), QCPRange(100, 1000));
    // Not chosen: fitted on either scale.
    plot.fit();
    plot.set_log_x(true);
    EXPECT_GT(plot.xAxis->range().lower, 0);
    EXPECT_GT(plot.xAxis->range().upper, 3000);
}

// A logarithmic axis over a decade or more is ticked at 1, 2 and 5 times the powers of ten (or
// at the powers alone over many decades), with a label in its lowest decade; under a decade it
// is ticked linearly and still carries labels.
TEST(CurvePlot, ALogAxisIsTickedByDecadesOverADecadeAndLinearlyUnderOne) {
    struct Case {
        double lower, upper;
        const char* why;
    } const cases[] = {
        {1.12, 31.3, "1.5 decades, as a family's currents: once ticked 5, 10 ... 30"},
        {3, 30, "exactly a decade"},
        {0.9, 9.5, "just over a decade, below 1"},
        {1, 1000, "three decades"},
        {1e-3, 1e3, "six decades: the powers alone"},
        {2, 19, "just under a decade"},
        {200, 500, "a short span"},
    };
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{1, 2}}, {{1, 2}}, {}, "x", "y");
    plot.set_log_x(true);
    plot.set_log_y(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
            axis->setRange(c.lower, c.upper);
        }
        plot.replot();
        for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
            const QVector<double> ticks = axis->tickVector();
            ASSERT_EQ(axis->tickVectorLabels().size(), ticks.size());
            EXPECT_GE(ticks.size(), 2);
            if (c.upper / c.lower < 10) {
                continue;
            }
            EXPECT_LT(ticks.front(), 10 * c.lower) << "the lowest decade has no label";
            for (double tick : ticks) {
                const double mantissa = tick / std::pow(10.0, std::floor(std::log10(tick) + 1e-9));
                EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                            std::abs(mantissa - 5) < 1e-6)
                    << "tick at " << tick;
            }
            if (c.upper / c.lower <= 1000) {
                EXPECT_GE(ticks.size(), 3) << "a label for 1, 2 and 5 in each decade";
            }
        }
    }
}

// The tolerance band lies under the first reference and around it only: Home fits the curves as
// without it, the cursors and the nearest point find curves, and it hides with its reference.
TEST(CurvePlot, AToleranceBandTakesNoPartInTheCurves) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{0, 300}}, {{-50, -40}}, {"measured"}, "x", "y");
    plot.add_reference("ref", {0, 100, 200, 300}, {0, 10, 20, 30});
    plot.add_reference("second", {0, 300}, {100, 100});
    plot.fit();
    const QCPRange x = plot.xAxis->range(), y = plot.yAxis->range();
    const std::size_t entries = plot.curve_legend().entries().size();

    plot.set_tolerance_band(8);
    const ToleranceBand& band = plot.band();
    ASSERT_NE(band.upper(), nullptr);
    EXPECT_EQ(band.upper()->dataCount(), 4);
    EXPECT_EQ(band.upper()->data()->at(1)->value, 18);
    EXPECT_EQ(band.lower()->data()->at(3)->value, 22);
    for (const char* over : {"references", "stored", "live"}) {
        EXPECT_LT(band.upper()->layer()->index(), plot.layer(over)->index()) << over;
    }
    EXPECT_EQ(plot.curve_legend().entries().size(), entries);
    plot.fit();
    EXPECT_EQ(plot.xAxis->range(), x);
    EXPECT_EQ(plot.yAxis->range(), y);
    plot.replot();
    const QPointF on_edge(plot.xAxis->coordToPixel(200), plot.yAxis->coordToPixel(27)); // by the upper edge
    ASSERT_TRUE(plot.nearest_point(on_edge));
    EXPECT_EQ(plot.nearest_point(on_edge)->curve, CurveId::reference(0));
    plot.cursors().place(0, on_edge);
    ASSERT_TRUE(plot.cursors().at(0));
    EXPECT_TRUE(plot.cursors().at(0)->curve.is_reference());

    // The store drawn anew keeps it; hiding its reference hides it, showing shows it.
    plot.show_curves({{0, 300}, {0, 300}}, {{-50, -40}, {0, 1}}, {"measured", "more"}, "x", "y");
    ASSERT_NE(band.upper(), nullptr);
    plot.set_curve_shown(CurveId::reference(0), false);
    EXPECT_FALSE(band.upper()->visible());
    EXPECT_FALSE(band.lower()->visible());
    plot.set_curve_shown(CurveId::reference(0), true);
    EXPECT_TRUE(band.upper()->visible());

    plot.set_tolerance_band(std::nullopt);
    EXPECT_EQ(band.upper(), nullptr);
    EXPECT_EQ(band.lower(), nullptr);
    plot.set_tolerance_band(2);
    plot.clear_references();
    EXPECT_EQ(band.upper(), nullptr);
    EXPECT_FALSE(band.half_width());
}

class LivePlotTest : public testing::Test {
protected:
    void SetUp() override {
        plot.resize(640, 480);
        plot.show_curves({{0, 100}}, {{0, 10}}, {}, "x", "y");
        stored_x = plot.xAxis->range();
        stored_y = plot.yAxis->range();
        plot.start_live(1);
    }
    std::size_t live_points() const {
        const std::vector<DrawnCurve> drawn = plot.drawn_curves();
        return !drawn.empty() && drawn.back().curve.kind == CurveId::Kind::live ? drawn.back().points : 0;
    }
    CurvePlot plot;
    QCPRange stored_x, stored_y;
};

TEST_F(LivePlotTest, TheAxesMoveOnlyWhenNewPointsLeaveTheView) {
    plot.add_live_points({{10, 1}, {50, 5}});
    plot.live().refresh();
    EXPECT_EQ(plot.xAxis->range(), stored_x);
    plot.add_live_points({{200, 5}});
    plot.live().refresh();
    EXPECT_GE(plot.xAxis->range().upper, 200);
    EXPECT_EQ(live_points(), 3u);
    EXPECT_EQ(plot.drawn_curves().back().pen, curve_pen(1));
}

TEST_F(LivePlotTest, AViewTheUserChoseStaysUntilHomeOrTheNextRun) {
    plot.xAxis->setRange(20, 30);
    plot.hold_view();
    plot.add_live_points({{500, 50}});
    plot.live().refresh();
    EXPECT_EQ(plot.xAxis->range(), QCPRange(20, 30));
    plot.show_curves({{0, 100}, {0, 500}}, {{0, 10}, {0, 50}}, {}, "x", "y"); // the run ended
    EXPECT_EQ(plot.xAxis->range(), QCPRange(20, 30));
    plot.start_live(2); // the next run fits again
    plot.add_live_points({{900, 5}});
    plot.live().refresh();
    EXPECT_GE(plot.xAxis->range().upper, 900);
    plot.hold_view();
    plot.fit(); // Home
    EXPECT_FALSE(plot.view_held());
}

TEST_F(LivePlotTest, ARunThatEndsWithoutACurveRefitsTheAxesToWhatIsStored) {
    plot.add_live_points({{0, 0}, {3000, 400}});
    plot.live().refresh();
    ASSERT_GE(plot.xAxis->range().upper, 3000);
    plot.drop_live();
    EXPECT_FALSE(plot.live().active());
    EXPECT_EQ(plot.drawn_curves().size(), 1u);
    EXPECT_EQ(plot.xAxis->range(), stored_x);
    EXPECT_EQ(plot.yAxis->range(), stored_y);
}

// A finished run's curve joins the curves drawn beside it. Whether it is drawn onto their picture
// (the axes stay) or every curve is drawn anew (it left the view), the plot shows what a plot
// that draws all of them at once shows, the new curve on top.
TEST(CurvePlot, ARunsCurveStoredShowsWhatAFullDrawingShows) {
    struct Case {
        const char* name;
        std::function<std::pair<double, double>(double t)> point; // t = 0 ... 1
    };
    const Case cases[] = {
        {"x grows, inside the view",
         [](double t) {
             return std::pair{100 * t, 3 + 4 * std::sin(20 * t)};
         }},
        {"x turns back, inside the view",
         [](double t) {
             return std::pair{50 + 40 * std::sin(9 * t), 1 + 3 * std::cos(7 * t)};
         }},
        {"x grows, above the view",
         [](double t) {
             return std::pair{100 * t, 60 * t};
         }},
    };
    Curves X(3), Y(3);
    for (std::size_t j = 0; j < 3; ++j) {
        for (int k = 0; k <= 400; ++k) {
            X[j].push_back(k / 4.0);
            Y[j].push_back(2.0 * static_cast<double>(j) + 3 * std::sin(k / 40.0 + static_cast<double>(j)));
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurvePlot plot;
        plot.resize(640, 480);
        plot.show();
        QCoreApplication::processEvents();
        plot.show_curves(X, Y, {}, "x", "y");
        plot.start_live(3);
        Points points;
        for (int k = 0; k <= 500; ++k) {
            points.push_back(c.point(k / 500.0));
        }
        plot.add_live_points(Points(points.begin(), points.begin() + 250));
        plot.live().refresh();
        plot.add_live_points(Points(points.begin() + 250, points.end()));
        plot.live().refresh();
        Curves all_x = X, all_y = Y;
        all_x.emplace_back();
        all_y.emplace_back();
        for (const auto& [x, y] : points) {
            all_x.back().push_back(x);
            all_y.back().push_back(y);
        }
        plot.show_curves(all_x, all_y, {}, "x", "y"); // the run ended
        EXPECT_FALSE(plot.live().active());
        EXPECT_EQ(plot.drawn_curves().size(), 4u);
        CurvePlot at_once;
        at_once.resize(640, 480);
        at_once.show();
        QCoreApplication::processEvents();
        at_once.show_curves(all_x, all_y, {}, "x", "y");
        EXPECT_EQ(plot.grab().toImage(), at_once.grab().toImage());
    }
}

TEST(CurvePlot, TheLogAxisLeavesOutValuesAtOrBelowZeroAndFitsThePositiveOnes) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{100, 200, 300, 400}}, {{-1, 0, 0.01, 10}}, {"diode"}, "U [mV]", "I [mA]");
    plot.set_log_y(true);
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_GT(plot.yAxis->range().lower, 0);
    EXPECT_LT(plot.yAxis->range().lower, 0.01);
    EXPECT_GT(plot.yAxis->range().upper, 10);
    // The readout never lands on a point the axis cannot show.
    const auto near_zero =
        plot.nearest_point({plot.xAxis->coordToPixel(150), plot.yAxis->coordToPixel(0.01)});
    ASSERT_TRUE(near_zero);
    EXPECT_EQ(near_zero->x, 300);
    plot.set_log_y(false);
    EXPECT_LT(plot.yAxis->range().lower, -1);
}

TEST(CurvePlot, TheNearestPointIsAMeasuredPointOfTheNearestCurve) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{0, 10, 20, 30}, {0, 10, 20, 30}}, {{0, 1, 2, 3}, {5, 6, 7, 8}}, {"", "I_b = 0.02 mA"},
                     "x", "y");
    plot.replot();
    const auto point = plot.nearest_point({plot.xAxis->coordToPixel(11), plot.yAxis->coordToPixel(6.4)});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->curve, CurveId::stored(1));
    EXPECT_EQ(point->point, 1u);
    EXPECT_EQ(point->x, 10);
    EXPECT_EQ(point->y, 6);
    const auto plain = plot.nearest_point({plot.xAxis->coordToPixel(29), plot.yAxis->coordToPixel(2.5)});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->curve, CurveId::stored(0));
    EXPECT_EQ(plain->y, 3);
    plot.clear();
    EXPECT_FALSE(plot.nearest_point({100, 100}));
}

// References are drawn grey under the stored curves, hidden ones not at all; thousands of them
// (a reference family read from a large file) are drawn as one picture and add no plot object each.
TEST(CurvePlot, ReferencesAreInkedUnderTheStoredCurvesAndNotWhenHidden) {
    CurvePlot plot;
    plot.resize(640, 480);
    std::vector<CurvePlot::ReferenceCurve> many;
    many.push_back({"flat", {0, 300}, {50, 50}});
    for (int k = 0; k < 3000; ++k) {
        many.push_back({QString("far %1").arg(k), {0, 300}, {200.0 + k, 200.0 + k}});
    }
    plot.add_references(std::move(many));
    plot.show_curves({{0, 300}}, {{0, 100}}, {"measured"}, "x", "y");
    plot.xAxis->setRange(0, 300);
    plot.yAxis->setRange(0, 100);
    plot.hold_view();
    const int plottables = plot.plottableCount();
    EXPECT_LE(plottables, 4) << "the live curve and the band's edges at most";

    const auto ink_at = [&plot](double x, double y) {
        plot.replot();
        plot.finish_drawing();
        const QImage image = plot.grab().toImage();
        const QPoint at(static_cast<int>(plot.xAxis->coordToPixel(x)),
                        static_cast<int>(plot.yAxis->coordToPixel(y)));
        QRgb darkest = qRgb(255, 255, 255);
        for (int dy = -2; dy <= 2; ++dy) {
            const QRgb p = image.pixel(at + QPoint(0, dy));
            darkest = qGray(p) < qGray(darkest) ? p : darkest;
        }
        return QColor(darkest);
    };
    const QColor grey = ink_at(60, 50); // on the flat reference, away from the measured line
    EXPECT_LT(grey.value(), 230) << "the reference is drawn";
    EXPECT_EQ(grey.red(), grey.blue()) << "in grey";
    const QColor crossing = ink_at(150, 50); // where the measured curve crosses it: the curve on top
    EXPECT_NE(crossing.red(), crossing.blue());

    plot.set_curve_shown(CurveId::reference(0), false);
    EXPECT_GT(ink_at(60, 50).value(), 240) << "a hidden reference is not drawn";
    plot.clear_references();
    EXPECT_EQ(plot.plottableCount(), plottables);
}

} // namespace
