// The legend: beside the axes and within its room on screen, paged beyond it, whole in a figure.

#include "plot/curve_plot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace plot;

// `count` labelled curves, one above the other.
void show_family(CurvePlot& plot, int count) {
    Curves X(static_cast<std::size_t>(count), std::vector<double>{0, 3300});
    Curves Y;
    Labels labels;
    for (int j = 0; j < count; ++j) {
        Y.push_back({0, 1.0 + j});
        labels.push_back("DAC2 = " + std::to_string(1000 + j * 50) + " mV");
    }
    plot.show_curves(X, Y, labels, "U [mV]", "I [mA]");
    plot.replot();
}

// Room for the legend: a quarter of the plot's width, at least 220 pixels.
int room(const CurvePlot& plot) {
    return std::max(220, plot.width() / 4);
}

// The legend stands right of the axes and never over a curve, inside the widget and within its
// room; what its height does not hold goes on further pages, each entry on one of them.
TEST(Legend, StandsBesideTheAxesWithinItsRoomAndPagesWhatDoesNotFit) {
    struct Case {
        int count;
        QSize size;
        bool paged;
    } const cases[] = {
        {1, {800, 400}, false},   {12, {800, 400}, false},
        {40, {800, 400}, true},   {40, {950, 180}, true}, // 1366 x 768 with the results and the verdict shown
        {40, {1600, 900}, false},                         // a large monitor: more columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries");
        CurvePlot plot;
        plot.resize(c.size);
        show_family(plot, c.count);
        const Legend& legend = plot.curve_legend();
        ASSERT_EQ(legend.entries().size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(legend.paged(), c.paged);
        EXPECT_EQ(legend.on_page() < legend.entries().size(), c.paged);
        EXPECT_EQ(static_cast<std::size_t>(plot.legend->itemCount()), legend.on_page());
        EXPECT_LE(legend.area().width(), room(plot));
        EXPECT_TRUE(plot.rect().contains(legend.area()));
        for (int k = 0; k < plot.legend->itemCount(); ++k) {
            if (plot.legend->item(k) == nullptr) {
                continue; // a cell the last column leaves empty
            }
            const QRect entry = plot.legend->item(k)->outerRect();
            EXPECT_FALSE(entry.intersects(plot.axisRect()->rect())) << "entry " << k;
            EXPECT_GE(entry.left(), plot.axisRect()->outerRect().right()) << "entry " << k;
            EXPECT_TRUE(plot.rect().contains(entry)) << "entry " << k;
        }
    }
}

// The page turns with the wheel over the legend, Page Down and Page Up, and the arrows of the
// line under it; the legend keeps its width, so the axes and the curves' picture stay.
TEST(Legend, PagesTurnWithTheWheelThePageKeysAndThePageLine) {
    CurvePlot plot;
    plot.resize(640, 300);
    plot.show();
    show_family(plot, 40);
    plot.finish_drawing(); // so that a page turn drawing the curves again would show
    Legend& legend = plot.curve_legend();
    ASSERT_TRUE(legend.paged());
    const std::size_t page = legend.on_page();
    const QRect axes = plot.axisRect()->rect();
    const QRect area = legend.area();
    const auto wheel = [&](int notches) {
        const QPointF at = QRectF(legend.area()).center();
        QWheelEvent event(at, plot.mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &event);
    };
    const auto click_pager = [&](bool forward) {
        const QRect line(area.left(), plot.legend->outerRect().bottom() + 1, area.width(),
                         area.bottom() - plot.legend->outerRect().bottom());
        const QPoint at(forward ? line.right() - 8 : line.left() + 8, line.center().y());
        QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, at);
    };
    const std::size_t lines = static_cast<std::size_t>(QApplication::wheelScrollLines());
    const std::size_t last = 40 - page; // the last page is a full one
    const std::size_t second_forward = std::min(2 * page, last);
    const struct {
        const char* what;
        std::function<void()> act;
        std::size_t first;
    } steps[] = {
        {"the wheel down a notch", [&] { wheel(-1); }, lines},
        {"the wheel up a notch", [&] { wheel(1); }, 0},
        {"Page Down", [&] { QTest::keyClick(&plot, Qt::Key_PageDown); }, page},
        {"the line's forward arrow", [&] { click_pager(true); }, second_forward},
        {"the line's back arrow", [&] { click_pager(false); }, second_forward - page},
        {"Page Up twice: no further than the first",
         [&] {
             QTest::keyClick(&plot, Qt::Key_PageUp);
             QTest::keyClick(&plot, Qt::Key_PageUp);
         },
         0},
        {"far down: the last page is full", [&] { wheel(-100); }, last},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(legend.first(), step.first);
        EXPECT_EQ(legend.on_page(), page);
        EXPECT_EQ(plot.axisRect()->rect(), axes);
        EXPECT_EQ(legend.area().width(), area.width());
        EXPECT_FALSE(plot.drawing());
    }
}

// On screen a long name is shortened in the middle; the entry keeps it whole.
TEST(Legend, ALongNameIsShortenedInTheMiddleOnScreen) {
    CurvePlot plot;
    plot.resize(640, 480);
    const std::string name = "a-very-long-file-name-from-the-lab-archive-2024-03.json: U_g = 1650 mV";
    plot.show_curves({{0, 1}}, {{0, 1}}, {name}, "x", "y");
    plot.replot();
    EXPECT_EQ(plot.curve_legend().entries().at(0).text.toStdString(), name);
    EXPECT_LE(plot.curve_legend().area().width(), room(plot));
    const QString shown = Legend::shortened(QString::fromStdString(name), plot.legend->font(), 150);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("mV")) << "the stepped value stays readable";
    EXPECT_TRUE(shown.startsWith("a-"));
}

// Ink right of `column` below `from_y`: entries drawn there.
int ink_below(const QImage& image, int column, int from_y) {
    int count = 0;
    for (int y = from_y; y < image.height() - 4; ++y) {
        for (int x = column; x < image.width(); ++x) {
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return count;
}

// A figure shows every entry in full, in as many columns as its height needs, whatever page the
// screen shows; the screen's page stays as it was.
TEST(Legend, AFigureShowsEveryEntry) {
    CurvePlot plot;
    plot.resize(640, 200);
    show_family(plot, 40);
    Legend& legend = plot.curve_legend();
    ASSERT_TRUE(legend.paged());
    legend.page(1);
    const std::size_t first = legend.first();
    const std::optional<QByteArray> png = plot.render("png", {640, 480});
    ASSERT_TRUE(png);
    const QImage figure = QImage::fromData(*png);
    ASSERT_EQ(figure.size(), QSize(640, 480));
    // 480 pixels hold some 25 entries a column: the figure's legend reaches its foot, and the
    // last entries stand in a second column.
    EXPECT_GT(ink_below(figure, 640 - 220, 400), 200);
    legend.set_whole(true, {640, 480});
    EXPECT_EQ(legend.on_page(), 40u);
    EXPECT_FALSE(legend.paged());
    EXPECT_EQ(plot.legend->columnCount(), 2);
    legend.set_whole(false, plot.size());
    EXPECT_TRUE(legend.paged());
    EXPECT_EQ(legend.first(), first);
}

} // namespace
