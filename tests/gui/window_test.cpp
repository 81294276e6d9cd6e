// The main window: the start screen, navigation and the window's size on each screen.

#include "support/gui_test.h"

#include "gui/panel_splitter.h"
#include "gui/session_panel.h"
#include "gui/verdict_view.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <cstdio>

#include <typeindex>

#include <sys/wait.h>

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

// A maximised window stays maximised from screen to screen.
TEST_F(WindowTest, AMaximisedWindowStaysMaximisedAcrossScreens) {
    window->show_frame<VAChar>();
    window->showMaximized();
    QApplication::processEvents();
    const QSize maximised = window->size();
    for (const std::type_index type : {std::type_index(typeid(NPNOut)), std::type_index(typeid(NMOSTrans)),
                                       std::type_index(typeid(VAChar))}) {
        window->show_frame(type);
        QApplication::processEvents();
        EXPECT_TRUE(window->isMaximized());
        EXPECT_EQ(window->size(), maximised);
    }
}

TEST_F(WindowTest, CurveScreensAreSizedAroundA640By480Plot) {
    window->show_frame<VAChar>();
    EXPECT_EQ(static_cast<QWidget*>(window->frame<VAChar>().canvas)->sizeHint(), QSize(640, 480));
    EXPECT_GE(window->frame<VAChar>().canvas->height(), 480);
}

// The screens of a 1366 x 768 laptop and a 1920 x 1080 monitor, each less a desktop panel (32 px)
// and the window's title bar and borders (40 px high, 8 px wide): the room a window has.
constexpr QSize LAPTOP{1366 - 8, 768 - 32 - 40};
constexpr QSize MONITOR{1920 - 8, 1080 - 32 - 40};

// Where `widget` lies in the window.
QRect in_window(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Parameters enough to fill the results list, one with a long note.
std::vector<analysis::Parameter> many_parameters() {
    std::vector<analysis::Parameter> parameters;
    for (int k = 0; k < 8; ++k) {
        parameters.push_back({0,
                              "parameter " + std::to_string(k),
                              std::nullopt,
                              0,
                              "mV",
                              "",
                              "the curve does not level off within its range (still rising at 3299 mV), "
                              "so the region it is read in cannot be told",
                              {}});
    }
    return parameters;
}

// With the results and a verdict shown, every screen still has the natural size it had (which
// is also its least size), that fits a laptop's screen with room to spare, and at that size the
// plot, the toolbar, the verdict and the results all lie inside the window, the results with at
// least two rows, and the form's last row can be reached. Run at the usual font and at the larger
// one a desktop may have: a form taller than the plot's column then scrolls instead of making
// the window taller.
class LaptopFit : public GuiTest, public testing::WithParamInterface<double> {
public:
    void SetUp() override {
        usual_ = QApplication::font();
        QFont larger = usual_;
        larger.setPointSizeF(usual_.pointSizeF() * GetParam());
        QApplication::setFont(larger);
        GuiTest::SetUp();
    }
    void TearDown() override {
        GuiTest::TearDown();
        QApplication::setFont(usual_);
    }

private:
    QFont usual_;
};

// Room left for fonts that run a little taller than the ones this was measured with.
constexpr int FIT_MARGIN = 16;

TEST_P(LaptopFit, EveryScreenFitsALaptopScreenWithItsResultsAndVerdictShown) {
    const QSize natural = window->sizeHint();
    EXPECT_LE(natural.height(), LAPTOP.height() - FIT_MARGIN);
    EXPECT_LE(natural.width(), LAPTOP.width() - FIT_MARGIN);
    for (const auto& type : MEASUREMENT_SCREENS) {
        window->show_frame(type);
        auto* curves = dynamic_cast<CurveScreen*>(window->frames.at(type));
        if (curves == nullptr) {
            continue;
        }
        curves->results->add_curve("Curve 1", plot::curve_colour(0), many_parameters());
        curves->panel->show_part(curves->results, true);
        curves->panel->show_part(curves->verdict, true);
    }
    EXPECT_EQ(window->sizeHint(), natural);
    for (const auto& type : MEASUREMENT_SCREENS) {
        auto* screen = static_cast<MeasurementScreen*>(window->frames.at(type));
        SCOPED_TRACE(screen->title->text().toStdString());
        window->show_frame<Start>();
        window->show_frame(type);
        EXPECT_LE(window->minimumWidth(), LAPTOP.width());
        EXPECT_LE(window->minimumHeight(), LAPTOP.height());
        if (auto* curves = dynamic_cast<CurveScreen*>(screen)) {
            // Both readout lines in use, the cursors' long enough to wrap.
            curves->toolbar->coordinates->setText("Curve 1: U = 711.4 mV, I = 13.91 mA");
            curves->toolbar->cursor_readout->setText(
                "A: U = 711.4 mV, I = 13.91 mA    B: U = 729.9 mV, I = 19.49 mA    ΔU = 18.53 mV, "
                "ΔI = 5.583 mA, r_d = ΔU/ΔI = 3.319 Ω");
            curves->toolbar->cursor_readout->show();
        }
        window->resize(LAPTOP);
        QApplication::processEvents();
        const QRect inside = window->rect();
        // The form not squeezed: its rows as tall as they would be; its last row in view once
        // the column has scrolled to it, as it does when Tab reaches it.
        EXPECT_GE(screen->control_frame->height(), screen->control_frame->sizeHint().height());
        auto* column = qobject_cast<QScrollArea*>(screen->control_frame->parentWidget()->parentWidget());
        ASSERT_NE(column, nullptr);
        if (GetParam() == 1.0) {
            EXPECT_FALSE(column->verticalScrollBar()->isVisible()) << "the form scrolls at the usual font";
        }
        column->ensureWidgetVisible(screen->progress);
        QApplication::processEvents();
        EXPECT_TRUE(inside.contains(in_window(screen->progress, window.get())));
        EXPECT_TRUE(column->rect().contains(
            QRect(screen->progress->mapTo(column, QPoint(0, 0)), screen->progress->size())));
        if (auto* curves = dynamic_cast<CurveScreen*>(screen)) {
            for (QWidget* part : std::initializer_list<QWidget*>{
                     curves->canvas, curves->toolbar, curves->toolbar->cursor_readout, curves->toolbar->save,
                     curves->status, curves->verdict, curves->results}) {
                EXPECT_TRUE(part->isVisible());
                EXPECT_TRUE(inside.contains(in_window(part, window.get())))
                    << part->metaObject()->className() << " at " << in_window(part, window.get()).y() << "+"
                    << part->height();
            }
            EXPECT_GE(curves->canvas->height(), 240);
            EXPECT_GE(curves->results->viewport()->height(), 2 * curves->results->rowHeight(0));
            const QString name =
                QString("/tmp/vantrel-laptop-%1-%2.png").arg(screen->measurement().id.data()).arg(GetParam());
            window->grab().save(name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Window, LaptopFit, testing::Values(1.0, 1.25), [](const auto& info) {
    return info.param == 1.0 ? std::string("UsualFont") : std::string("LargerFont");
});

// The Session row costs each screen's form one row at most, whether a session is open or not.
TEST_F(WindowTest, TheSessionRowTakesOneFormRowOnEveryScreen) {
    for (const auto& type : MEASUREMENT_SCREENS) {
        window->show_frame(type);
        auto* screen = static_cast<MeasurementScreen*>(window->frames.at(type));
        SCOPED_TRACE(screen->title->text().toStdString());
        QApplication::processEvents();
        const int with = screen->control_frame->sizeHint().height();
        screen->session->hide();
        const int without = screen->control_frame->sizeHint().height();
        screen->session->show();
        EXPECT_LE(with - without, std::max(screen->port_in->sizeHint().height(), 30) + 3);
        EXPECT_LE(screen->session->sizeHint().width(), screen->control_frame->sizeHint().width());
        window->grab().save(QString("/tmp/vantrel-session-row-%1.png").arg(screen->measurement().id.data()));
    }
}

// On a large monitor the plot takes most of the extra height and the results grow too; the log
// keeps its eight lines.
TEST_F(WindowTest, OnALargeMonitorThePlotTakesTheExtraSpace) {
    window->show_frame<VAChar>();
    auto& va = window->frame<VAChar>();
    va.results->add_curve("Curve 1", plot::curve_colour(0), many_parameters());
    va.panel->show_part(va.results, true);
    QApplication::processEvents();
    const int canvas = va.canvas->height(), results = va.results->height(), log = va.status->height();
    window->resize(MONITOR);
    QApplication::processEvents();
    const int extra = MONITOR.height() - window->minimumHeight();
    EXPECT_GE(va.canvas->height() - canvas, extra / 2);
    EXPECT_GT(va.results->height(), results);
    EXPECT_EQ(va.status->height(), log);
    EXPECT_GE(va.canvas->width(), MONITOR.width() - va.control_frame->width() - 20);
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
    expected << "sim:open"
             << "sim:short"
             << "sim:resistor:1000"; // the calibration's sockets, after the parts
    EXPECT_EQ(listed, expected);
}

// Tab walks every screen's form down its rows, left to right, as the form reads.
TEST_F(WindowTest, TabRunsDownTheFormInRowOrder) {
    for (const auto& type : MEASUREMENT_SCREENS) {
        auto* screen = static_cast<MeasurementScreen*>(window->frames.at(type));
        SCOPED_TRACE(screen->title->text().toStdString());
        std::vector<QWidget*> expected{screen->port_in};
        for (const measure::FieldInfo& field : screen->measurement().fields) {
            expected.push_back(screen->field_input(field.key));
        }
        expected.insert(expected.end(), {screen->clock, screen->average});
        if (const auto& family = screen->measurement().family) {
            expected.insert(expected.end(), {screen->field_input(family->count.key),
                                             screen->field_input(family->increment.key)});
        }
        expected.push_back(screen->buff_check);
        if (auto* curves = dynamic_cast<CurveScreen*>(screen)) {
            expected.insert(expected.end(), {curves->hold_check, curves->X_multip_in, curves->Y_multip_in,
                                             curves->measure, curves->clear, curves->export_});
        } else {
            expected.push_back(screen->measure);
        }
        expected.push_back(screen->back);

        std::vector<QWidget*> order{screen->port_in};
        for (QWidget* w = screen->port_in->nextInFocusChain(); order.size() < expected.size();
             w = w->nextInFocusChain()) {
            ASSERT_NE(w, screen->port_in) << "the chain came round before reaching Back";
            if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(screen)) {
                order.push_back(w);
            }
        }
        EXPECT_EQ(order, expected);
    }
}

// Names the system does not list (a pseudo-terminal, rfcomm) can be added to every port list,
// which stays a list to choose from; each name is as wide as the list shows.
TEST_F(WindowTest, ExtraPortsJoinEveryListWhichShowsEachNameWhole) {
    window = std::make_unique<VantrelGUI>(gui::with_extra_ports(recorded_simulated_boards(recorder, faults),
                                                                {"/dev/pts/7", "/dev/rfcomm0", "sim:diode"}));
    window->show();
    for (const auto& type : MEASUREMENT_SCREENS) {
        auto* screen = static_cast<MeasurementScreen*>(window->frames.at(type));
        window->show_frame(type);
        SCOPED_TRACE(screen->title->text().toStdString());
        screen->port_in->showPopup();
        screen->port_in->hidePopup();
        QStringList listed;
        for (int i = 0; i < screen->port_in->count(); ++i) {
            listed << screen->port_in->itemText(i);
        }
        EXPECT_EQ(listed.count("sim:diode"), 1);
        EXPECT_EQ(listed.mid(listed.size() - 2), (QStringList{"/dev/pts/7", "/dev/rfcomm0"}));
        EXPECT_FALSE(screen->port_in->isEditable());

        QStyleOptionComboBox option;
        option.initFrom(screen->port_in);
        const QRect field = screen->port_in->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, screen->port_in);
        for (const QString& name : listed) {
            EXPECT_GE(field.width(), screen->port_in->fontMetrics().horizontalAdvance(name))
                << name.toStdString();
        }
    }
}

// Asking the system for its ports is slow enough to hold up the start when every screen asks:
// the lists are sized from the names known beforehand (the ones added, the simulated boards), and
// the system is asked when a list opens, which then widens for a longer name it lists.
TEST_F(WindowTest, PortListsAreSizedWithoutAskingTheSystemAndWidenWhenOpened) {
    const QString system_name = "/dev/serial/by-id/usb-Board_Maker_Serial_0001-if00";
    const QString added_name = "/dev/a-long-pseudo-terminal-name";
    auto asked = std::make_shared<int>(0);
    LinkFactory system = recorded_simulated_boards(recorder, faults);
    system.ports = [asked, name = system_name.toStdString()] {
        ++*asked;
        return std::vector<std::string>{name};
    };
    window =
        std::make_unique<VantrelGUI>(gui::with_extra_ports(std::move(system), {added_name.toStdString()}));
    window->show();
    auto fits = [](PortList* list, const QString& name) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.rect = QRect(QPoint(), list->sizeHint());
        const QRect field =
            list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        return field.width() >= list->fontMetrics().horizontalAdvance(name);
    };
    for (const auto& type : MEASUREMENT_SCREENS) {
        window->show_frame(type);
    }
    EXPECT_EQ(*asked, 0);
    for (const auto& type : MEASUREMENT_SCREENS) {
        auto* screen = static_cast<MeasurementScreen*>(window->frames.at(type));
        SCOPED_TRACE(screen->title->text().toStdString());
        EXPECT_TRUE(fits(screen->port_in, added_name));
        screen->port_in->showPopup();
        screen->port_in->hidePopup();
        EXPECT_TRUE(fits(screen->port_in, system_name));
    }
    EXPECT_EQ(*asked, static_cast<int>(MEASUREMENT_SCREENS.size()));
}

// The program shows the start screen before it makes the measurement screens: they follow the
// first frame, or come at once when one is asked for sooner.
TEST_F(WindowTest, ScreensMadeAfterTheFirstFrameAreThereOnceItIsOutOrWhenAskedFor) {
    for (const bool ask_first : {false, true}) {
        SCOPED_TRACE(ask_first ? "asked for before the first frame" : "after the first frame");
        window = std::make_unique<VantrelGUI>(recorded_simulated_boards(recorder, faults), nullptr,
                                              VantrelGUI::Screens::after_first_frame);
        EXPECT_EQ(window->frames.size(), 1u);
        if (ask_first) {
            window->show_frame<VAChar>();
            EXPECT_TRUE(window->frame<VAChar>().isVisibleTo(window.get()));
        } else {
            window->show();
            QElapsedTimer waited;
            waited.start();
            while (window->frames.size() == 1 && waited.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            EXPECT_TRUE(window->frame<Start>().isVisible());
        }
        EXPECT_EQ(window->frames.size(), 9u);
        window->show_frame<NMOSOut>();
        EXPECT_TRUE(window->frame<NMOSOut>().isVisibleTo(window.get()));
    }
}

TEST(Program, VersionNamesTheProgramAndTheProjectVersionWithoutADisplay) {
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(VANTREL_PROGRAM) + " --version";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[200] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(read);
    EXPECT_TRUE(QString(line).contains(QRegularExpression(R"(^vantrel \d+\.\d+\.\d+\n$)"))) << line;
}

// What the program says (both streams) and its exit status, started with `arguments` in an
// environment without a display, or with one no server answers.
std::pair<int, std::string> started(const std::string& environment, const std::string& arguments) {
    const std::string command = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment + " " +
                                std::string(VANTREL_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string said;
    char piece[512];
    while (pipe && std::fgets(piece, sizeof piece, pipe)) {
        said += piece;
    }
    const int status = pipe ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), said};
}

TEST(Program, HelpAnswersWithoutADisplay) {
    for (const char* help : {"--help", "-h", "--help-all"}) {
        SCOPED_TRACE(help);
        const auto [status, said] = started("-u DISPLAY", help);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("--simulate"), std::string::npos) << said;
        EXPECT_NE(said.find("--port <PATH>"), std::string::npos) << said;
    }
}

// No display to show the window on: said in plain words, with where to go instead, never the
// toolkit's advice to reinstall.
TEST(Program, WithoutADisplayItSaysSoAndWhereToGoInstead) {
    const struct {
        const char* environment;
        const char* why;
    } cases[] = {
        {"-u DISPLAY", "(DISPLAY is not set)"},
        {"DISPLAY=:12345", "(DISPLAY :12345 does not answer)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const auto [status, said] = started(c.environment, "--simulate");
        EXPECT_EQ(status, 1) << said;
        EXPECT_EQ(said, std::string("vantrel: there is no display to show the window on ") + c.why +
                            ".\nMeasure from the command line with vantrel-cli (vantrel-cli --help lists the "
                            "measurements), or draw the window off screen with QT_QPA_PLATFORM=offscreen.\n");
    }
}

} // namespace
} // namespace gui_testing
