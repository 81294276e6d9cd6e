// The stored curves' picture: the plot shows what drawing every curve straight onto the figure
// shows, whether the picture was drawn at once, on the other thread, a curve added on top of it,
// after a resize, a pan or a curve hidden; and while it is drawn, the last one stands in.

#include "plot/curve_plot.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace plot;

// Curves lying close together, as a family of similar parts gives, of 3300 points each.
std::pair<Curves, Curves> dense(std::size_t count) {
    Curves X(count);
    Curves Y(count);
    for (std::size_t j = 0; j < count; ++j) {
        for (int k = 0; k < 3300; ++k) {
            X[j].push_back(k);
            Y[j].push_back(static_cast<double>(j) + std::exp(k / 500.0) +
                           0.05 * std::sin(0.7 * k + static_cast<double>(j)));
        }
    }
    return {X, Y};
}

// The largest difference of a colour channel between two images of one size, inside `area`.
int largest_difference(const QImage& a, const QImage& b, const QRect& area) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) {
        return 256;
    }
    int largest = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

int inked(const QImage& image, const QRect& area) {
    int count = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            count += qGray(image.pixel(column, row)) < 128 ? 1 : 0;
        }
    }
    return count;
}

class StoredLayerTest : public testing::Test {
protected:
    void SetUp() override {
        plot.resize(640, 480);
        plot.show();
        QCoreApplication::processEvents();
    }
    // What the screen shows inside the axes against the same figure drawn straight, curve by
    // curve, onto an image of the plot's size. Compositing the picture onto the grid rounds a
    // little differently from drawing onto it. (Outside the axes, the tick labels of an image
    // may stand a pixel from where the screen has them.)
    void expect_as_drawn_straight() {
        ASSERT_FALSE(plot.drawing());
        const QImage shown = plot.grab().toImage();
        const std::optional<QByteArray> straight = plot.render("png");
        ASSERT_TRUE(straight);
        EXPECT_LE(largest_difference(shown, QImage::fromData(*straight), plot.axisRect()->rect()), 8);
    }
    CurvePlot plot;
};

TEST_F(StoredLayerTest, AFewPointsAreDrawnAtOnceAndShowWhatAStraightDrawingShows) {
    plot.show_curves({{0, 1, 2, 3}, {0, 3, 1, 2}}, {{0, 1, 4, 9}, {2, 2, 5, 0}}, {}, "x", "y");
    EXPECT_FALSE(plot.drawing());
    expect_as_drawn_straight();
}

// Fifty dense curves take longer than a frame to draw: the picture is drawn on the other thread
// and, once in place, shows what drawing them all straight shows. A curve added on top is drawn
// at once; a curve hidden or shown again, a new size or a new view on the other thread again, the
// last picture standing in meanwhile.
TEST_F(StoredLayerTest, ManyPointsAreDrawnOnTheOtherThreadAndTheLastPictureStandsInMeanwhile) {
    const auto [X, Y] = dense(50);
    plot.show_curves(X, Y, {}, "U [mV]", "I [mA]");
    EXPECT_TRUE(plot.drawing());
    plot.finish_drawing();
    expect_as_drawn_straight();

    Curves more_x = X, more_y = Y;
    more_x.push_back(X[0]);
    more_y.push_back(std::vector<double>(Y[0].size(), 40.0));
    plot.show_curves(more_x, more_y, {}, "U [mV]", "I [mA]");
    EXPECT_FALSE(plot.drawing()) << "a run's curve is drawn onto the picture as it is";
    expect_as_drawn_straight();

    for (bool shown : {false, true}) {
        plot.set_curve_shown(CurveId::stored(20), shown);
        plot.finish_drawing();
        expect_as_drawn_straight();
    }

    const std::function<void()> changes[] = {
        [this] { plot.resize(640, 300); }, // the results list appears under the plot
        [this] {
            plot.xAxis->moveRange(300);
            plot.replot();
        },
    };
    for (const auto& change : changes) {
        change();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(plot.drawing());
        const QImage meanwhile = plot.grab().toImage();
        EXPECT_GT(inked(meanwhile, plot.axisRect()->rect().adjusted(2, 2, -2, -2)), 1000)
            << "the last picture, stretched to the new view";
        plot.finish_drawing();
        expect_as_drawn_straight();
    }
}

// Curves are handed to the picture again only when they changed: the store drawn anew with the
// same curves, or with one more, draws nothing twice.
TEST_F(StoredLayerTest, TheStoreDrawnAnewWithTheSameCurvesIsNotDrawnAgain) {
    const auto [X, Y] = dense(50);
    plot.show_curves(X, Y, {}, "U [mV]", "I [mA]");
    plot.finish_drawing();
    plot.show_curves(X, Y, {}, "U [mV]", "I [mA]");
    EXPECT_FALSE(plot.drawing());
    Curves changed_y = Y;
    changed_y[0][100] += 1;
    plot.show_curves(X, changed_y, {}, "U [mV]", "I [mA]");
    EXPECT_TRUE(plot.drawing()) << "the first curve changed: every curve is drawn again";
    plot.finish_drawing();
    expect_as_drawn_straight();
}

} // namespace
