// Drawing curves into a plot without a window: colours, order, fitting, the pixel-bounded
// drawing, labels, references, the log axis and the files written for the command line.

#include "plot/curve_plot.h"
#include "plot/plot_file.h"
#include "plot/simplify.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <utility>

namespace {

using namespace plot;

// Curve j keeps pen j even when an earlier curve is empty; the first seven colours are ones
// colour-blind eyes tell apart, and colour and dash together keep 42 curves apart.
TEST(PlotDrawing, CurveJTakesPenJAndNoTwoOfFortyTwoCurvesLookAlike) {
    const char* palette[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000"};
    QCustomPlot plot;
    Curves X(12, std::vector<double>{1, 2});
    Curves Y(12, std::vector<double>{3, 4});
    X[1].clear();
    Y[1].clear();
    draw_curves(plot, X, Y, "U [mV]", "I [mA]");
    ASSERT_EQ(plot.plottableCount(), 12);
    for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(plot.plottable(j)->pen().color().name(), palette[j % 7]) << "curve " << j;
        EXPECT_EQ(plot.plottable(j)->pen(), curve_pen(static_cast<std::size_t>(j))) << "curve " << j;
    }
    EXPECT_EQ(plot.plottable(0)->pen().style(), Qt::SolidLine);
    EXPECT_NE(plot.plottable(7)->pen().style(), Qt::SolidLine); // the eighth: first colour, dashed
    EXPECT_FALSE(plot.legend->visible());
    for (std::size_t a = 0; a < 42; ++a) {
        for (std::size_t b = a + 1; b < 42; ++b) {
            const QPen pa = curve_pen(a);
            const QPen pb = curve_pen(b);
            EXPECT_FALSE(pa.color() == pb.color() && pa.style() == pb.style() &&
                         pa.dashPattern() == pb.dashPattern())
                << "curves " << a << " and " << b;
        }
    }
}

TEST(PlotDrawing, LinesFollowTheMeasuredOrderWithoutMarkers) {
    QCustomPlot plot;
    draw_curves(plot, {{3, 1, 2}}, {{0, 5, -1}}, "x", "y");
    auto* curve = qobject_cast<QCPCurve*>(plot.plottable(0));
    ASSERT_NE(curve, nullptr);
    std::vector<double> keys;
    for (const QCPCurveData& point : *curve->data()) {
        keys.push_back(point.key);
    }
    EXPECT_EQ(keys, (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
    EXPECT_EQ(curve->lineStyle(), QCPCurve::lsLine);
}

TEST(PlotDrawing, AxesFitEveryFinitePointAndCarryTheLabelsAndGrid) {
    QCustomPlot plot;
    const double inf = std::numeric_limits<double>::infinity();
    draw_curves(plot, {{-10, 0}, {5, inf}}, {{1, 2}, {-3, 7}}, "U_g [mV]", "I_d [mA]");
    const QCPRange x = plot.xAxis->range();
    const QCPRange y = plot.yAxis->range();
    EXPECT_LE(x.lower, -10);
    EXPECT_GE(x.upper, 5);
    EXPECT_LT(x.size(), 20); // the infinite value is not fitted
    EXPECT_LE(y.lower, -3);
    EXPECT_GE(y.upper, 2);
    EXPECT_LT(y.upper, 7); // nor the finite value beside it: that point is not drawn
    EXPECT_EQ(plot.xAxis->label(), "U_g [mV]");
    EXPECT_EQ(plot.yAxis->label(), "I_d [mA]");
    EXPECT_TRUE(plot.xAxis->grid()->visible());
    EXPECT_EQ(count_not_finite({5, inf, 1}, {-3, 7, std::nan("")}), 2u);
}

TEST(PlotDrawing, ASinglePointStillGetsAnAxisOfSomeWidth) {
    QCustomPlot plot;
    draw_curves(plot, {{5}}, {{0}}, "x", "y");
    EXPECT_GT(plot.xAxis->range().size(), 0);
    EXPECT_GT(plot.yAxis->range().size(), 0);
    EXPECT_TRUE(plot.xAxis->range().contains(5));
}

// The simplified line never strays from the measured points by more than the tolerance, keeps
// both ends and every break, and is much shorter when many points share a pixel.
TEST(Simplify, EveryPointStaysWithinTheToleranceOfTheLineDrawn) {
    std::mt19937 noise(7);
    std::normal_distribution<double> jitter(0, 0.15);
    QVector<QPointF> line;
    for (int k = 0; k < 3300; ++k) {
        const double t = k / 3300.0;
        line.append({40 + 560 * t + jitter(noise), 400 - 350 * t * t * std::sin(9 * t) + jitter(noise)});
        if (k == 2000) {
            line.append({std::nan(""), std::nan("")});
        }
    }
    const double tolerance = 0.25;
    const QVector<QPointF> kept = simplify(line, tolerance);
    EXPECT_LT(kept.size(), line.size() / 2);
    EXPECT_EQ(kept.front(), line.front());
    EXPECT_EQ(kept.back(), line.back());
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const QPointF& p) { return std::isnan(p.x()); }), 1);
    auto distance = [](QPointF p, QPointF a, QPointF b) {
        const QPointF d = b - a;
        const double l2 = QPointF::dotProduct(d, d);
        const double t = l2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / l2, 0.0, 1.0) : 0.0;
        const QPointF e = a + t * d - p;
        return std::hypot(e.x(), e.y());
    };
    // Each measured point lies near one of the segments kept between its neighbours in order.
    qsizetype segment = 0;
    for (const QPointF& p : line) {
        if (std::isnan(p.x())) {
            continue;
        }
        double best = std::numeric_limits<double>::infinity();
        for (qsizetype s = std::max<qsizetype>(segment - 2, 0); s + 1 < kept.size() && s < segment + 40;
             ++s) {
            if (!std::isnan(kept[s].x()) && !std::isnan(kept[s + 1].x())) {
                const double d = distance(p, kept[s], kept[s + 1]);
                if (d < best) {
                    best = d;
                    segment = s;
                }
            }
        }
        ASSERT_LE(best, tolerance * 1.5) << p.x() << "," << p.y();
    }
}

// Ink: clearly not the white background nor the light grid.
bool ink(const QImage& image, int x, int y, int level) {
    const QRgb p = image.pixel(x, y);
    return 255 * 3 - qRed(p) - qGreen(p) - qBlue(p) > level;
}

// How many pixels inked in `from` have no ink in `in` within one pixel.
int missing_within_a_pixel(const QImage& from, const QImage& in) {
    int missing = 0;
    for (int y = 1; y + 1 < from.height(); ++y) {
        for (int x = 1; x + 1 < from.width(); ++x) {
            if (!ink(from, x, y, 300)) {
                continue;
            }
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    found = ink(in, x + dx, y + dy, 120);
                }
            }
            missing += found ? 0 : 1;
        }
    }
    return missing;
}

// The curves as the plot draws them, and every point joined by one plain line per curve, in the
// same view: the fitted one, or `view` (x and y ranges) when given.
std::pair<QImage, QImage> decimated_and_full(const Curves& X, const Curves& Y,
                                             std::optional<std::pair<QCPRange, QCPRange>> view = {}) {
    QCustomPlot decimated;
    QCustomPlot full;
    for (QCustomPlot* plot : {&decimated, &full}) {
        plot->resize(640, 480);
    }
    draw_curves(decimated, X, Y, "x", "y");
    if (view) {
        decimated.xAxis->setRange(view->first);
        decimated.yAxis->setRange(view->second);
    }
    for (std::size_t j = 0; j < X.size(); ++j) {
        auto* curve = new QCPCurve(full.xAxis, full.yAxis);
        curve->setPen(QPen(curve_colour(j), 1.5));
        for (std::size_t k = 0; k < X[j].size(); ++k) {
            curve->addData(std::isnan(Y[j][k]) ? Y[j][k] : X[j][k], Y[j][k]);
        }
    }
    full.xAxis->setRange(decimated.xAxis->range());
    full.yAxis->setRange(decimated.yAxis->range());
    full.xAxis->setLabel("x");
    full.yAxis->setLabel("y");
    return {decimated.toPixmap(640, 480).toImage().convertToFormat(QImage::Format_RGB32),
            full.toPixmap(640, 480).toImage().convertToFormat(QImage::Format_RGB32)};
}

// What the user sees must not change with the decimation: the drawn image covers the same
// pixels as the full curve, within one pixel, for curves whose x only grows (sampled per
// column), curves that turn back (simplified) and lines broken by gaps.
TEST(PlotDrawing, TheDecimatedDrawingCoversTheSamePixelsAsTheFullCurve) {
    std::mt19937 noise(3);
    std::normal_distribution<double> lsb(0, 0.8);
    Curves X(4);
    Curves Y(4);
    for (int k = 0; k < 3300; ++k) {
        const double v = k;
        X[0].push_back(v); // x grows: the graph's sampling
        Y[0].push_back(20 * (1 - std::exp(-v / 400)) + 0.05 * lsb(noise));
        X[1].push_back(v + lsb(noise)); // measured x, turns back now and then
        Y[1].push_back(30 / (1 + std::exp(-(v - 700) / 40)) + 0.05 * lsb(noise));
        X[2].push_back(1650 + 1500 * std::cos(k / 300.0) * (1 - k / 4000.0)); // a loop
        Y[2].push_back(15 + 12 * std::sin(k / 300.0) * (1 - k / 4000.0));
        X[3].push_back(v);
        Y[3].push_back(k % 700 < 20 ? std::nan("") : 5 + 4 * std::sin(v / 90) + 0.3 * lsb(noise));
    }
    const auto [a, b] = decimated_and_full(X, Y);
    EXPECT_EQ(missing_within_a_pixel(b, a), 0) << "pixels of the full curves the decimated drawing misses";
    EXPECT_EQ(missing_within_a_pixel(a, b), 0) << "pixels drawn that the full curves do not cover";
}

// Curves whose x only grows are thinned per pixel column and then simplified; whatever the number
// of points a column holds, the drawing inks the pixels the full curve inks, within one pixel.
TEST(PlotDrawing, CurvesWhoseXGrowsAreThinnedWithoutLosingOrAddingPixels) {
    struct Case {
        const char* name;
        std::size_t curves;
        int points;
        std::function<double(int k)> x;
        std::function<double(std::size_t j, int k)> y;
    };
    std::mt19937 noise(11);
    std::normal_distribution<double> lsb(0, 1);
    const std::vector<Case> cases = {
        {"close together, steepening, six points a column", 5, 3300, [](int k) { return k; },
         [](std::size_t j, int k) { return 3.0 * j + std::exp(k / 500.0) + 0.05 * std::sin(0.7 * k + j); }},
        {"noise, thirty points a column", 1, 18000, [](int k) { return k; },
         [&](std::size_t, int k) { return 10 * std::sin(k / 900.0) + 3 * lsb(noise); }},
        {"steps within a column", 1, 3300, [](int k) { return k; },
         [](std::size_t, int k) { return std::floor(k / 300.0); }},
        {"single spikes on a flat line", 1, 3300, [](int k) { return k; },
         [](std::size_t, int k) { return k % 97 == 0 ? 5.0 : 0.0; }},
        {"many points on one x", 1, 3300, [](int k) { return k / 100; },
         [&](std::size_t, int k) { return k / 100 + lsb(noise); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Curves X(c.curves);
        Curves Y(c.curves);
        for (std::size_t j = 0; j < c.curves; ++j) {
            for (int k = 0; k < c.points; ++k) {
                X[j].push_back(c.x(k));
                Y[j].push_back(c.y(j, k));
            }
        }
        const auto [a, b] = decimated_and_full(X, Y);
        EXPECT_EQ(missing_within_a_pixel(b, a), 0) << "pixels of the full curves the thinned drawing misses";
        EXPECT_EQ(missing_within_a_pixel(a, b), 0) << "pixels drawn that the full curves do not cover";
    }
}

// Zoomed in, most of a curve lies outside the view and is left out before the drawing; what the
// view shows is what the full curve shows there, for a line that leaves and enters the view many
// times and one that crosses it between two points far outside.
TEST(PlotDrawing, AZoomedViewShowsWhatTheFullCurveShowsThere) {
    std::mt19937 noise(13);
    std::normal_distribution<double> lsb(0, 0.8);
    Curves X(3);
    Curves Y(3);
    for (int k = 0; k < 3300; ++k) {
        X[0].push_back(k + lsb(noise)); // measured x, turns back now and then
        Y[0].push_back(20 * std::sin(k / 40.0) + lsb(noise));
        X[1].push_back(1650 + 1500 * std::cos(k / 300.0) * (1 - k / 4000.0)); // a loop
        Y[1].push_back(15 + 12 * std::sin(k / 300.0) * (1 - k / 4000.0));
    }
    X[2] = {0, 3300, std::nan(""), 0, 3300};
    Y[2] = {-30, 30, std::nan(""), 30, -30};
    const auto [a, b] = decimated_and_full(X, Y, std::pair{QCPRange(1400, 1900), QCPRange(-8, 24)});
    EXPECT_EQ(missing_within_a_pixel(b, a), 0) << "pixels of the full curves the drawing misses";
    EXPECT_EQ(missing_within_a_pixel(a, b), 0) << "pixels drawn that the full curves do not cover";
}

// A curve that is nothing but noise, fitted to the plot's height (the first points of a live run),
// is stroked in pieces; the pieces join without gaps and add no ink of their own.
TEST(PlotDrawing, NoiseFillingThePlotIsDrawnAsTheFullCurve) {
    std::mt19937 noise(5);
    std::normal_distribution<double> lsb(0, 1);
    Curves X(2);
    Curves Y(2);
    for (int k = 0; k < 200; ++k) { // a few pixels apart, so that a missing join shows
        X[0].push_back(k);          // x grows
        Y[0].push_back(lsb(noise));
        X[1].push_back(k + 2 * lsb(noise)); // measured x
        Y[1].push_back(lsb(noise));
    }
    for (std::size_t j = 0; j < X.size(); ++j) {
        const auto [a, b] = decimated_and_full({X[j]}, {Y[j]});
        EXPECT_EQ(missing_within_a_pixel(b, a), 0) << "curve " << j << ": pixels the pieces miss";
        EXPECT_EQ(missing_within_a_pixel(a, b), 0)
            << "curve " << j << ": pixels the full curve does not cover";
    }
}

TEST(CurvePlot, LabelledCurvesAndReferencesMakeTheLegendUnlabelledOnesStayPlain) {
    CurvePlot plot;
    plot.show_curves({{0, 1}, {0, 1}}, {{0, 1}, {0, 2}}, {}, "x", "y");
    EXPECT_FALSE(plot.legend->visible());
    plot.show_curves({{0, 1}, {0, 1}}, {{0, 1}, {0, 2}}, {"", "I_b = 0.0147 mA"}, "x", "y");
    EXPECT_TRUE(plot.legend->visible());
    ASSERT_EQ(plot.legend->itemCount(), 1);
    EXPECT_EQ(plot.plottable(1)->name(), "I_b = 0.0147 mA");
    EXPECT_FALSE(plot.legend->hasItemWithPlottable(plot.plottable(0)));

    plot.add_reference("known good", {0, 1, 2}, {0, 3, 9});
    EXPECT_EQ(plot.plottableCount(), 3); // the stored curves keep their places
    QCPAbstractPlottable* reference = plot.plottable(2);
    EXPECT_EQ(reference->pen().style(), Qt::DashLine);
    EXPECT_EQ(reference->pen().color(), QColor(0xa0a0a0));
    EXPECT_TRUE(plot.legend->hasItemWithPlottable(reference));
    EXPECT_GE(plot.yAxis->range().upper, 9); // references are fitted too

    plot.clear();
    EXPECT_EQ(plot.plottableCount(), 1); // Clear keeps the reference
    EXPECT_EQ(plot.plottable(0)->name(), "known good");
    EXPECT_EQ(plot.xAxis->label(), "");
    plot.clear_references();
    EXPECT_EQ(plot.plottableCount(), 0);
    EXPECT_FALSE(plot.legend->visible());
}

// The legend stands right of the axes and never over a curve: with one entry, with a family of 12
// and with 34, which run on in further columns; every entry stays inside the widget.
TEST(CurvePlot, TheLegendStandsBesideTheAxesAndLongOnesRunInColumns) {
    for (int count : {1, 12, 34}) {
        SCOPED_TRACE(count);
        CurvePlot plot;
        plot.resize(800, 400);
        Curves X(static_cast<std::size_t>(count), std::vector<double>{0, 3300});
        Curves Y;
        Labels labels;
        for (int j = 0; j < count; ++j) {
            Y.push_back({0, 1.0 + j});
            labels.push_back("DAC2 = " + std::to_string(j * 100) + " mV");
        }
        plot.show_curves(X, Y, labels, "U [mV]", "I [mA]");
        plot.replot();
        const QRect axes = plot.axisRect()->outerRect();
        const QRect inside = plot.rect();
        int entries = 0;
        for (int k = 0; k < plot.legend->itemCount(); ++k) {
            if (plot.legend->item(k) == nullptr) {
                continue; // a cell the last column leaves empty
            }
            ++entries;
            const QRect entry = plot.legend->item(k)->outerRect();
            EXPECT_FALSE(entry.intersects(plot.axisRect()->rect())) << "entry " << k;
            EXPECT_GE(entry.left(), axes.right()) << "entry " << k;
            EXPECT_TRUE(inside.contains(entry)) << "entry " << k;
        }
        EXPECT_EQ(entries, count);
        EXPECT_EQ(plot.legend->columnCount() > 1, count == 34);
    }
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
    EXPECT_FALSE(plot.plottable(1)->visible());
    EXPECT_EQ(plot.legend->item(1)->textColor(), QColor(Qt::gray));
    const auto nearest = plot.nearest_point({plot.xAxis->coordToPixel(10), plot.yAxis->coordToPixel(100)});
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->label, "small");
    plot.fit();
    EXPECT_LT(plot.yAxis->range().upper, 10); // fitted to what is drawn
    plot.show_curves({{0, 10}, {0, 10}, {0, 10}}, {{0, 1}, {0, 100}, {0, 2}}, {"small", "large", "new"}, "x",
                     "y");
    EXPECT_FALSE(plot.plottable(1)->visible());
    EXPECT_TRUE(plot.plottable(2)->visible());
    plot.replot();
    click_entry(1);
    EXPECT_TRUE(plot.plottable(1)->visible());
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
    const int entries = plot.legend->itemCount();

    plot.set_tolerance_band(8);
    ASSERT_NE(plot.band_upper(), nullptr);
    EXPECT_EQ(plot.band_upper()->dataCount(), 4);
    EXPECT_EQ(plot.band_upper()->data()->at(1)->value, 18);
    EXPECT_EQ(plot.band_lower()->data()->at(3)->value, 22);
    EXPECT_LT(plot.band_upper()->layer()->index(), plot.plottable(1)->layer()->index());
    EXPECT_LT(plot.band_upper()->layer()->index(), plot.plottable(0)->layer()->index());
    EXPECT_EQ(plot.legend->itemCount(), entries);
    plot.fit();
    EXPECT_EQ(plot.xAxis->range(), x);
    EXPECT_EQ(plot.yAxis->range(), y);
    plot.replot();
    const QPointF on_edge(plot.xAxis->coordToPixel(200), plot.yAxis->coordToPixel(27)); // by the upper edge
    ASSERT_TRUE(plot.nearest_point(on_edge));
    EXPECT_EQ(plot.nearest_point(on_edge)->label, "ref");
    plot.place_cursor(0, on_edge);
    ASSERT_TRUE(plot.cursor(0));
    EXPECT_TRUE(plot.cursor(0)->reference);

    // The store drawn anew keeps it; hiding its reference hides it, showing shows it.
    plot.show_curves({{0, 300}, {0, 300}}, {{-50, -40}, {0, 1}}, {"measured", "more"}, "x", "y");
    ASSERT_NE(plot.band_upper(), nullptr);
    plot.set_curve_shown(plot.plottable(2), false); // the first reference
    EXPECT_FALSE(plot.band_upper()->visible());
    EXPECT_FALSE(plot.band_lower()->visible());
    plot.set_curve_shown(plot.plottable(2), true);
    EXPECT_TRUE(plot.band_upper()->visible());

    plot.set_tolerance_band(std::nullopt);
    EXPECT_EQ(plot.band_upper(), nullptr);
    EXPECT_EQ(plot.band_lower(), nullptr);
    plot.set_tolerance_band(2);
    plot.clear_references();
    EXPECT_EQ(plot.band_upper(), nullptr);
    EXPECT_FALSE(plot.tolerance_band());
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
    CurvePlot plot;
    QCPRange stored_x, stored_y;
};

TEST_F(LivePlotTest, TheAxesMoveOnlyWhenNewPointsLeaveTheView) {
    plot.add_live_points({{10, 1}, {50, 5}});
    plot.refresh_live();
    EXPECT_EQ(plot.xAxis->range(), stored_x);
    plot.add_live_points({{200, 5}});
    plot.refresh_live();
    EXPECT_GE(plot.xAxis->range().upper, 200);
    EXPECT_EQ(plot.live()->dataCount(), 3);
}

TEST_F(LivePlotTest, AViewTheUserChoseStaysUntilHomeOrTheNextRun) {
    plot.xAxis->setRange(20, 30);
    plot.hold_view();
    plot.add_live_points({{500, 50}});
    plot.refresh_live();
    EXPECT_EQ(plot.xAxis->range(), QCPRange(20, 30));
    plot.show_curves({{0, 100}, {0, 500}}, {{0, 10}, {0, 50}}, {}, "x", "y"); // the run ended
    EXPECT_EQ(plot.xAxis->range(), QCPRange(20, 30));
    plot.start_live(2); // the next run fits again
    plot.add_live_points({{900, 5}});
    plot.refresh_live();
    EXPECT_GE(plot.xAxis->range().upper, 900);
    plot.hold_view();
    plot.fit(); // Home
    EXPECT_FALSE(plot.view_held());
}

TEST_F(LivePlotTest, ARunThatEndsWithoutACurveRefitsTheAxesToWhatIsStored) {
    plot.add_live_points({{0, 0}, {3000, 400}});
    plot.refresh_live();
    ASSERT_GE(plot.xAxis->range().upper, 3000);
    plot.drop_live();
    EXPECT_EQ(plot.live(), nullptr);
    EXPECT_EQ(plot.plottableCount(), 1);
    EXPECT_EQ(plot.xAxis->range(), stored_x);
    EXPECT_EQ(plot.yAxis->range(), stored_y);
}

// A finished run's curve joins the curves drawn beside it. Whether it is drawn onto their pixels
// (the axes stay) or every curve is drawn anew (it left the view), the plot shows what a full
// drawing of all of them shows, the new curve on top.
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
        plot.refresh_live();
        plot.add_live_points(Points(points.begin() + 250, points.end()));
        plot.refresh_live();
        Curves all_x = X, all_y = Y;
        all_x.emplace_back();
        all_y.emplace_back();
        for (const auto& [x, y] : points) {
            all_x.back().push_back(x);
            all_y.back().push_back(y);
        }
        plot.show_curves(all_x, all_y, {}, "x", "y"); // the run ended
        EXPECT_EQ(plot.live(), nullptr);
        EXPECT_EQ(plot.plottableCount(), 4);
        const QImage shown = plot.grab().toImage();
        plot.replot();
        const QImage full = plot.grab().toImage();
        EXPECT_EQ(shown, full);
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

TEST(CurvePlot, TheReadoutSnapsToTheNearestMeasuredPointOfTheNearestCurve) {
    CurvePlot plot;
    plot.resize(640, 480);
    plot.show_curves({{0, 10, 20, 30}, {0, 10, 20, 30}}, {{0, 1, 2, 3}, {5, 6, 7, 8}}, {"", "I_b = 0.02 mA"},
                     "x", "y");
    plot.replot();
    const auto point = plot.nearest_point({plot.xAxis->coordToPixel(11), plot.yAxis->coordToPixel(6.4)});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->label, "I_b = 0.02 mA");
    EXPECT_EQ(point->x, 10);
    EXPECT_EQ(point->y, 6);
    const auto plain = plot.nearest_point({plot.xAxis->coordToPixel(29), plot.yAxis->coordToPixel(2.5)});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->label, "");
    EXPECT_EQ(plain->y, 3);
    plot.clear();
    EXPECT_FALSE(plot.nearest_point({100, 100}));
}

// Figures for the command line: the format by the name, every byte written or an error.
TEST(PlotFile, WritesPngJpgAndPdfAndReportsWhatCouldNotBeWritten) {
    QTemporaryDir dir;
    const Curves X = {{0, 1, 2}};
    const Curves Y = {{0, 1, 4}};
    for (const char* name : {"plot.png", "plot.JPG", "plot.pdf"}) {
        const std::string path = dir.filePath(name).toStdString();
        const auto error = write_plot(path, X, Y, {"curve"}, "U [mV]", "I [mA]");
        EXPECT_FALSE(error) << name << ": " << error.value_or("");
    }
    EXPECT_EQ(QImage(dir.filePath("plot.png")).size(), QSize(640, 480));
    QFile pdf(dir.filePath("plot.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    EXPECT_TRUE(write_plot(dir.filePath("plot.txt").toStdString(), X, Y, {}, "x", "y"));
    EXPECT_FALSE(QFile::exists(dir.filePath("plot.txt")));
    EXPECT_TRUE(write_plot(dir.filePath("missing/plot.png").toStdString(), X, Y, {}, "x", "y"));
    // A full disk is an error in plain words, not a figure reported saved.
    if (QFile::exists("/dev/full")) {
        CurvePlot plot;
        plot.resize(640, 480);
        plot.show_curves(X, Y, {}, "x", "y");
        EXPECT_EQ(save_figure(plot, "/dev/full").value_or(""), "No space left on device");
    }
}

} // namespace
