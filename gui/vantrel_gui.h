#pragma once

// The program's one window: nine screens stacked in one place, the start screen first.

#include "gui/link_factory.h"

#include <QWidget>

#include <map>
#include <typeindex>

class QStackedWidget;

namespace gui {

class MeasurementScreen;

class VantrelGUI : public QWidget {
public:
    // When the measurement screens are made: with the window, or just after the window first shows
    // the start screen, so that it appears without waiting for them.
    enum class Screens { with_window, after_first_frame };

    explicit VantrelGUI(LinkFactory links = hardware_links(), QWidget* parent = nullptr,
                        Screens when = Screens::with_window);
    ~VantrelGUI() override;

    // The one screen of each type, kept for the program's life: the start screen and, once they are
    // made, the measurement screens.
    std::map<std::type_index, QWidget*> frames;

    template <class Screen> Screen& frame() const { return *static_cast<Screen*>(frames.at(typeid(Screen))); }

    // Raises the screen: the start screen at 300 x 300, any other at the window's natural size,
    // which then becomes its minimum.
    void show_frame(std::type_index screen);
    template <class Screen> void show_frame() { show_frame(typeid(Screen)); }

    const LinkFactory& links() const { return links_; }

    // Stops every run still going and waits until each has released its port.
    void stop_runs();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class Screen> void add_frame();
    void add_measurement_screens();

    LinkFactory links_;
    QStackedWidget* container_;
    bool measurement_screens_ = false;
};

} // namespace gui
