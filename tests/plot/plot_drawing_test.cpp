// Drawing curves into a plot without a window: colours, order, fitting, the pixel-bounded
// drawing and the files written for the command line.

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
