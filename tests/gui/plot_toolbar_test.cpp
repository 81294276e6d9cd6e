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

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace plot;

// Drives a real plot and its toolbar with synthetic mouse and key events and checks what each
// gesture leaves in the axes, the cursors, the label texts and the written files. Every test
// starts from one shown curve, a straight line whose measured points are known, so expected
// readouts can be written out in full. The toolbar acts on the plot it was built with, so a test
// clicks a button on one and reads the result on the other. Within a test the steps build on each
// other: views, cursors and labels carry over from one check to the next.
class PlotToolbarTest : public testing::Test {
protected:
    // Eleven points, x = 0, 10 ... 100 with y = x / 10, so x = 50 pairs with y = 5. The home range
    // is read after show_curves, once the curve has its view.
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
        // Qt's convention: press and release name the button that changed, a move names none, and
        // the last argument is what is held after the event, hence nothing on release.
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), plot.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&plot, &event);
    }

    // Declared before the toolbar, which takes its address: members are built in this order and
    // destroyed in reverse.
    CurvePlot plot;
    PlotToolbar toolbar{&plot};
    QCPRange home_x;
};

TEST_F(PlotToolbarTest, PanAndZoomChangeTheViewAndBackForwardHomeWalkTheHistory) {
    EXPECT_FALSE(toolbar.back->isEnabled());
    toolbar.pan->click();
    // Dragging 100 pixels to the left brings higher x values into view; the range shifts but keeps
    // its width.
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

    // The history now holds home, panned and zoomed. Two steps back reach home and disable Back;
    // one step forward gives the panned view, not the zoomed one.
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
    // A spot off the curve: the nearest measured point is (50, 5), and the readout must give that
    // point rather than the pointer's own position.
    const QPoint at(plot.xAxis->coordToPixel(52), plot.yAxis->coordToPixel(5.3));
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(toolbar.coordinates->text(), "I_b = 0.02 mA: x = 50, y = 5");
    // Axes that name their units name the readout's.
    plot.xAxis->setLabel("U_c [mV]");
    plot.yAxis->setLabel("I_c [mA]");
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(toolbar.coordinates->text(), "I_b = 0.02 mA: U_c = 50 mV, I_c = 5 mA");
    // Its own line, the width of the bar, wrapping rather than losing the y value.
    EXPECT_TRUE(toolbar.coordinates->wordWrap());
    // At 300 pixels the bar needs the height it asks for that width; it must be shown and its
    // events processed before the geometry below means anything.
    toolbar.resize(300, toolbar.heightForWidth(300));
    toolbar.show();
    QCoreApplication::processEvents();
    EXPECT_GT(toolbar.coordinates->width(), toolbar.save->x());
    EXPECT_GE(toolbar.save->y(), toolbar.coordinates->geometry().bottom());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plot, &leave);
    EXPECT_EQ(toolbar.coordinates->text(), "");
}

TEST_F(PlotToolbarTest, TheLogTogglesSwitchTheirAxisScale) {
    toolbar.log_y->click();
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLogarithmic);
    toolbar.log_y->click();
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLinear);
    toolbar.log_x->click();
    EXPECT_EQ(plot.xAxis->scaleType(), QCPAxis::stLogarithmic);
    // x is switched while y is back to linear, so a toggle acting on both axes would show here.
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLinear);
    toolbar.log_x->click();
    EXPECT_EQ(plot.xAxis->scaleType(), QCPAxis::stLinear);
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
    // Where this device exists, it opens like a file but refuses the data written, which covers a
    // failure later than opening.
    if (QFile::exists("/dev/full")) {
        cases.push_back({"/dev/full", "No space left on device"});
    }
    for (const Case& c : cases) {
        toolbar.choose_file = [&](QWidget*) { return c.file; };
        // Stays unset if the signal never comes, which an empty error text alone could not tell
        // apart from success.
        std::optional<QString> reported;
        const auto connection =
            QObject::connect(&toolbar, &PlotToolbar::figure_saved, &toolbar,
                             [&](const QString&, const QString& error) { reported = error; });
        toolbar.save->click();
        // The lambda refers to this pass's local variable, so it must be gone before the next
        // click, and before the ASSERT below can return early.
        QObject::disconnect(connection);
        ASSERT_TRUE(reported) << c.file.toStdString();
        EXPECT_TRUE(reported->contains(c.error)) << reported->toStdString();
        // contains() accepts any text when the expected error is empty, so this line is what
        // catches an unexpected error.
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
    // True gives ΔU/ΔI, false ΔI/ΔU. With mV and mA, 40 mV / 4 mA = 10 Ω, and 2 mA / 20 mV = 0.1 S
    // = 100 mS.
    toolbar.set_slope({"r_d", true});
    const auto at = [this](double x, double y) {
        return QPoint(plot.xAxis->coordToPixel(x), plot.yAxis->coordToPixel(y));
    };
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, at(21, 2.2));
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::ShiftModifier, at(58, 6.1));
    ASSERT_TRUE(plot.cursor(0) && plot.cursor(1));
    EXPECT_TRUE(toolbar.cursor_readout->isVisibleTo(&toolbar));
    const struct {
        std::function<void()> act;
        const char* expected;
    } steps[] = {
        {[] {}, "A (I_b = 0.02 mA): U = 20 mV, I = 2 mA    B (I_b = 0.02 mA): U = 60 mV, I = 6 mA    "
                "ΔU = 40 mV, ΔI = 4 mA, r_d = ΔU/ΔI = 10 Ω"},
        {[this] { QTest::keyClick(&plot, Qt::Key_Left); }, // B was placed last
         "A (I_b = 0.02 mA): U = 20 mV, I = 2 mA    B (I_b = 0.02 mA): U = 50 mV, I = 5 mA    "
         "ΔU = 30 mV, ΔI = 3 mA, r_d = ΔU/ΔI = 10 Ω"},
        {[this] {
             QTest::keyClick(&plot, Qt::Key_A);
             QTest::keyClick(&plot, Qt::Key_Right);
             toolbar.set_slope({"g_m", false});
         },
         "A (I_b = 0.02 mA): U = 30 mV, I = 3 mA    B (I_b = 0.02 mA): U = 50 mV, I = 5 mA    "
         "ΔU = 20 mV, ΔI = 2 mA, g_m = ΔI/ΔU = 100 mS"},
        {[this] {
             for (int k = 0; k < 2; ++k) {
                 QTest::keyClick(&plot, Qt::Key_Right);
             }
         },
         "A (I_b = 0.02 mA): U = 50 mV, I = 5 mA    B (I_b = 0.02 mA): U = 50 mV, I = 5 mA    "
         "ΔU = 0 mV, ΔI = 0 mA (ΔU = 0: no g_m)"},
    };
    // Each step starts where the last one left the cursors: B goes from 60 to 50, A from 20 to 30,
    // then A two points on to 50, where ΔU is 0 and no slope can be given.
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(toolbar.cursor_readout->text().toStdString(), step.expected);
    }
    // A stands at 50, so five presses reach 100 and the other fifteen must leave it there.
    for (int k = 0; k < 20; ++k) {
        QTest::keyClick(&plot, Qt::Key_Right); // stops at the curve's last point
    }
    EXPECT_EQ(plot.cursor(0)->x, 100);
    QTest::keyClick(&plot, Qt::Key_Escape);
    EXPECT_FALSE(plot.cursor(0) || plot.cursor(1));
    EXPECT_FALSE(toolbar.cursor_readout->isVisibleTo(&toolbar));
    // With Zoom on, a click is the zoom's, not a cursor's.
    toolbar.zoom->click();
    // The same click placed cursor A at the start of the test.
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, at(21, 2.2));
    EXPECT_FALSE(plot.cursor(0));
}

} // namespace
