// Drawing curves into a plot without a window, and the plot's navigation bar.

#include "gui/plot_drawing.h"
#include "gui/plot_toolbar.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolButton>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace gui;

QCPCurve* curve(QCustomPlot& plot, int j) {
    return qobject_cast<QCPCurve*>(plot.plottable(j));
}

TEST(PlotDrawing, CurveJTakesPaletteColourJEvenAfterEmptyCurves) {
    const char* palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                             "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
    QCustomPlot plot;
    Curves X(12, std::vector<double>{1, 2});
    Curves Y(12, std::vector<double>{3, 4});
    X[1].clear();
    Y[1].clear();
    draw_curves(plot, X, Y, "U [mV]", "I [mA]");
    ASSERT_EQ(plot.plottableCount(), 12);
    for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(curve(plot, j)->pen().color().name(), palette[j % 10]) << "curve " << j;
    }
    EXPECT_EQ(curve(plot, 1)->dataCount(), 0);
}

TEST(PlotDrawing, LinesFollowTheMeasuredOrderWithoutMarkers) {
    QCustomPlot plot;
    draw_curves(plot, {{3, 1, 2}}, {{0, 5, -1}}, "x", "y");
    std::vector<double> keys;
    for (const QCPCurveData& point : *curve(plot, 0)->data()) {
        keys.push_back(point.key);
    }
    EXPECT_EQ(keys, (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(curve(plot, 0)->scatterStyle().shape(), QCPScatterStyle::ssNone);
    EXPECT_EQ(curve(plot, 0)->lineStyle(), QCPCurve::lsLine);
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
    EXPECT_GE(y.upper, 7);
    EXPECT_EQ(plot.xAxis->label(), "U_g [mV]");
    EXPECT_EQ(plot.yAxis->label(), "I_d [mA]");
    EXPECT_TRUE(plot.xAxis->grid()->visible());
    EXPECT_TRUE(plot.yAxis->grid()->visible());
}

TEST(PlotDrawing, ASinglePointStillGetsAnAxisOfSomeWidth) {
    QCustomPlot plot;
    draw_curves(plot, {{5}}, {{0}}, "x", "y");
    EXPECT_GT(plot.xAxis->range().size(), 0);
    EXPECT_GT(plot.yAxis->range().size(), 0);
    EXPECT_TRUE(plot.xAxis->range().contains(5));
}

TEST(PlotDrawing, RendersToPngAndPdfFilesWithoutAWindow) {
    QTemporaryDir dir;
    const QString png = dir.filePath("plot.png");
    const QString pdf = dir.filePath("plot.pdf");
    ASSERT_TRUE(render_plot({{0, 1, 2}}, {{0, 1, 4}}, "U [mV]", "I [mA]", png));
    ASSERT_TRUE(render_plot({{0, 1, 2}}, {{0, 1, 4}}, "U [mV]", "I [mA]", pdf));
    EXPECT_EQ(QImage(png).size(), QSize(640, 480));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    EXPECT_FALSE(render_plot({{0}}, {{0}}, "x", "y", dir.filePath("missing/plot.png")));
}

class PlotToolbarTest : public testing::Test {
protected:
    void SetUp() override {
        plot.resize(640, 480);
        plot.show();
        draw_curves(plot, {{0, 100}}, {{0, 10}}, "x", "y");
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

    QCustomPlot plot;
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
}

TEST_F(PlotToolbarTest, TheCursorPositionIsShownInPlotCoordinates) {
    const QPoint at(plot.xAxis->coordToPixel(50), plot.yAxis->coordToPixel(5));
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const QStringList parts = toolbar.coordinates->text().split("  ");
    ASSERT_EQ(parts.size(), 2);
    EXPECT_NEAR(parts[0].mid(2).toDouble(), 50, 0.5);
    EXPECT_NEAR(parts[1].mid(2).toDouble(), 5, 0.05);
}

TEST_F(PlotToolbarTest, SaveWritesTheFigureInTheFormatOfTheName) {
    QTemporaryDir dir;
    for (const char* name : {"figure.png", "figure.pdf", "figure.jpg"}) {
        const QString file = dir.filePath(name);
        toolbar.choose_file = [&](QWidget*) { return file; };
        bool saved = false;
        QObject::connect(&toolbar, &PlotToolbar::figure_saved, &toolbar,
                         [&](const QString& n, bool ok) { saved = ok && n == file; });
        toolbar.save->click();
        EXPECT_TRUE(saved) << name;
        EXPECT_GT(QFile(file).size(), 0) << name;
    }
}

} // namespace
