// The main window: the start screen, navigation and the window's size on each screen.

#include "support/gui_test.h"

#include <QPushButton>

#include <typeindex>

namespace gui_testing {
namespace {

using namespace gui;

const std::vector<std::type_index> MEASUREMENT_SCREENS = {
    typeid(VAChar),   typeid(NPNBeta), typeid(NPNH11),    typeid(NPNOut),
    typeid(NPNTrans), typeid(NMOSOut), typeid(NMOSTrans), typeid(Custom)};

using WindowTest = GuiTest;

TEST_F(WindowTest, StartsOnTheStartScreenAt300By300) {
    EXPECT_EQ(window->windowTitle(), "Vantrel");
    EXPECT_EQ(window->size(), QSize(300, 300));
    EXPECT_EQ(window->minimumSize(), QSize(300, 300));
    EXPECT_TRUE(window->frame<Start>().isVisible());
    EXPECT_EQ(window->frames.size(), 9u);
}

// Each start button raises its screen at the window's natural size, which is then the minimum;
// Back returns to 300 x 300 whatever size the window had.
TEST_F(WindowTest, EachScreenTakesTheNaturalSizeAndBackRestoresTheStartSize) {
    auto& start = window->frame<Start>();
    ASSERT_EQ(start.buttons.size(), MEASUREMENT_SCREENS.size());
    for (std::size_t i = 0; i < MEASUREMENT_SCREENS.size(); ++i) {
        SCOPED_TRACE(start.buttons[i]->text().toStdString());
        window->resize(900, 300); // whatever size the user left it at
        QTest::mouseClick(start.buttons[i], Qt::LeftButton);
        auto* screen = static_cast<MeasurementScreen*>(window->frames.at(MEASUREMENT_SCREENS[i]));
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(window->size(), window->sizeHint());
        EXPECT_EQ(window->minimumSize(), window->size());
        // The natural size is the greatest among the screens.
        for (const auto& [type, frame] : window->frames) {
            EXPECT_GE(window->width(), frame->sizeHint().width());
            EXPECT_GE(window->height(), frame->sizeHint().height());
        }
        QTest::mouseClick(screen->back, Qt::LeftButton);
        EXPECT_TRUE(start.isVisible());
        EXPECT_EQ(window->size(), QSize(300, 300));
        EXPECT_EQ(window->minimumSize(), QSize(300, 300));
    }
}

TEST_F(WindowTest, CurveScreensAreSizedAroundA640By480Plot) {
    window->show_frame<VAChar>();
    EXPECT_EQ(static_cast<QWidget*>(window->frame<VAChar>().canvas)->sizeHint(), QSize(640, 480));
    EXPECT_GE(window->frame<VAChar>().canvas->height(), 480);
}

TEST_F(WindowTest, ValuesTypedOnAScreenSurviveGoingBackAndForth) {
    auto& va = window->frame<VAChar>();
    window->show_frame<VAChar>();
    QTest::keyClicks(va.start_in, "120");
    va.hold_check->setChecked(false);
    va.clock->setCurrentIndex(3);
    window->show_frame<Start>();
    window->show_frame<NPNOut>();
    window->show_frame<VAChar>();
    EXPECT_EQ(va.start_in->text(), "120");
    EXPECT_FALSE(va.hold());
    EXPECT_EQ(va.clock->currentText(), "6");
}

TEST_F(WindowTest, OpeningThePortListRefreshesItAndForgetsTheChoice) {
    auto& va = window->frame<VAChar>();
    EXPECT_EQ(va.port_in->count(), 0);
    EXPECT_EQ(va.port_in->currentText(), "");
    choose_port(va, "sim:diode");
    EXPECT_EQ(va.port_in->currentText(), "sim:diode");
    va.port_in->showPopup();
    va.port_in->hidePopup();
    EXPECT_EQ(va.port_in->currentText(), "");
    QStringList listed;
    for (int i = 0; i < va.port_in->count(); ++i) {
        listed << va.port_in->itemText(i);
    }
    QStringList expected;
    for (const std::string& port : sim::simulated_ports()) {
        expected << QString::fromStdString(port);
    }
    EXPECT_EQ(listed, expected);
}

} // namespace
} // namespace gui_testing
