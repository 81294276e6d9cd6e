// The plot as a curve screen drives it: the cursors read a curve drawn with multipliers as it is
// shown, its slope in the measured quantities' units.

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

// "Y multiplier 1000" draws the current 1000 times larger: the cursors name the values shown
// "I×1000", and the resistor's r_d is the same as with no multiplier, in ohms.
TEST_F(PlotScreenTest, CursorsReadACurveDrawnWithMultipliersAsShownAndItsSlopeAsMeasured) {
    const QString plain = cursors_after_run("1");
    const QString scaled = cursors_after_run("1000");
    const auto slope = [](const QString& line) { return line.mid(line.indexOf("r_d =")); };
    ASSERT_TRUE(plain.contains("r_d =")) << plain.toStdString();
    EXPECT_TRUE(slope(plain).endsWith(" Ω")) << plain.toStdString();
    EXPECT_FALSE(slope(plain).contains("mΩ")) << plain.toStdString();
    EXPECT_EQ(slope(scaled).toStdString(), slope(plain).toStdString());
    EXPECT_TRUE(scaled.contains("ΔI×1000 = ")) << scaled.toStdString();
    EXPECT_FALSE(plain.contains("×")) << plain.toStdString();
}

} // namespace
} // namespace gui_testing
