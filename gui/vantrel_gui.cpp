#include "gui/vantrel_gui.h"

#include "gui/screens.h"
#include "gui/start.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace gui {

VantrelGUI::VantrelGUI(LinkFactory links, QWidget* parent, Screens when)
    : QWidget(parent)
    , links_(std::move(links))
    , container_(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container_);
    // The window's size is set by show_frame alone: the start screen may be smaller than the
    // largest screen in the stack.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    add_frame<Start>();
    if (when == Screens::with_window) {
        add_measurement_screens();
    } else {
        frames.at(typeid(Start))->installEventFilter(this);
    }
    show_frame<Start>();
}

void VantrelGUI::add_measurement_screens() {
    if (measurement_screens_) {
        return;
    }
    measurement_screens_ = true;
    add_frame<VAChar>();
    add_frame<NPNBeta>();
    add_frame<NPNH11>();
    add_frame<NPNOut>();
    add_frame<NPNTrans>();
    add_frame<NMOSOut>();
    add_frame<NMOSTrans>();
    add_frame<Custom>();
}

// The start screen's first painting: the screens are made as soon as the frame is out.
bool VantrelGUI::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { add_measurement_screens(); });
    }
    return QWidget::eventFilter(watched, event);
}

VantrelGUI::~VantrelGUI() {
    stop_runs();
}

template <class Screen> void VantrelGUI::add_frame() {
    auto* screen = new Screen(container_, this);
    frames.emplace(typeid(Screen), screen);
    container_->addWidget(screen);
}

void VantrelGUI::show_frame(std::type_index screen) {
    if (screen != typeid(Start)) {
        add_measurement_screens();
    }
    if (screen == typeid(Start)) {
        setMinimumSize(300, 300);
        resize(300, 300);
    } else if (isMaximized() || isFullScreen()) {
        // A window the user maximised stays so: the screen only may not shrink below its
        // natural size.
        setMinimumSize(sizeHint().boundedTo(size()));
    } else {
        setMinimumSize(0, 0);
        resize(sizeHint());
        // Let the new size take effect before it becomes the minimum.
        QApplication::processEvents();
        setMinimumSize(size());
    }
    container_->setCurrentWidget(frames.at(screen));
}

void VantrelGUI::stop_runs() {
    for (const auto& [type, frame] : frames) {
        if (auto* screen = dynamic_cast<MeasurementScreen*>(frame)) {
            screen->stop_and_wait();
        }
    }
}

void VantrelGUI::closeEvent(QCloseEvent* event) {
    stop_runs();
    // A file still being written, a model still being fitted: neither keeps the window waiting.
    for (const auto& [type, frame] : frames) {
        if (auto* screen = dynamic_cast<MeasurementScreen*>(frame)) {
            screen->end_background();
        }
    }
    event->accept();
}

} // namespace gui
