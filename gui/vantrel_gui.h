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
    explicit VantrelGUI(LinkFactory links = hardware_links(), QWidget* parent = nullptr);
    ~VantrelGUI() override;

    // The one screen of each type, created at start and kept for the program's life.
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

private:
    template <class Screen> void add_frame();

    LinkFactory links_;
    QStackedWidget* container_;
};

} // namespace gui
