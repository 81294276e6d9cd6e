// The plot as a curve screen drives it: the cursors read a curve drawn with multipliers as it was
// measured.

#include "support/gui_test.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace gui_testing {
namespace {

using namespace gui;

class PlotScreenTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window->show_frame<VAChar>();
    }
    VAChar& va() { return window->frame<VAChar>(); }
    // One VA run on the resistor with the Y multiplier typed, cursors on its 6th and 26th points.
    QString cursors_after_run(const QString& y_multiplier) {
        va().hold_check->setChecked(false);
        va().Y_multip_in->setText(y_multiplier);
        fill_va(va(), "sim:resistor", "0", "3300", "100");
        measure_and_wait(va());
        const auto pixel = [this](std::size_t k) {
            return QPointF(va().canvas->xAxis->coordToPixel(va().X.at(0).at(k)),
                           va().canvas->yAxis->coordToPixel(va().Y.at(0).at(k)));
        };
        va().canvas->cursors().place(0, pixel(5));
        va().canvas->cursors().place(1, pixel(25));
        return va().toolbar->cursor_readout->text();
    }
};

// "Y multiplier 1000" draws the current 1000 times larger; the cursors still read milliamperes,
// and the resistor's r_d is the same as with no multiplier, in ohms.
TEST_F(PlotScreenTest, CursorsReadACurveDrawnWithMultipliersAsMeasured) {
    const QString plain = cursors_after_run("1");
    const QString scaled = cursors_after_run("1000");
    ASSERT_TRUE(plain.contains(" Ω")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("mΩ")) << plain.toStdString();
    EXPECT_EQ(scaled.toStdString(), (plain + " (as measured; the plot shows I × 1000)").toStdString());
}

} // namespace
} // namespace gui_testing
