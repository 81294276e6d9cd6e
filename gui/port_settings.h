#pragma once

// "Port settings", beside a screen's port list: how the chosen board's port is opened, remembered
// for that board. A board that restarts when its port opens needs a wait after opening; DTR can be
// kept raised between runs (so it restarts only once) or lowered. The panel also says what the
// system tells about the port and by which name the board is remembered.

#include "communication/ports.h"
#include "gui/board_memory.h"

#include <QFrame>

#include <functional>

class QComboBox;
class QLabel;
class QSpinBox;

namespace gui {

class PortSettingsPanel : public QFrame {
public:
    explicit PortSettingsPanel(QWidget* parent = nullptr);

    QLabel* about;     // the port, what the system tells about it, and the board it is kept for
    QSpinBox* wait_in; // "Wait after opening [ms]"; 0 checks at once
    QComboBox* dtr_in; // "DTR": as the system sets it, raised and kept, lowered

    // Called with the settings whenever the user changes one.
    std::function<void(const PortSettings&)> on_changed;

    // Shows the settings remembered for the board on `port`; without a port, nothing can be set.
    void show_for(const communication::PortInfo& port, const PortSettings& settings);
    PortSettings settings() const;

private:
    bool loading_ = false;
};

// "FTDI FT232R USB UART, serial A10K3ZP · stable name /dev/serial/by-id/…": what the port lists
// show beside a port's name; empty when nothing is known.
QString port_description(const communication::PortInfo& port);

} // namespace gui
