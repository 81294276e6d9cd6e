#pragma once

// "Sweep options", opened beside a screen's Port settings: how the sweep meets a real board's
// analogue side — a pause between each set-point and its readings for a DAC output that settles
// slowly, the order of the set-points, and the DAC returned to 0 V between points so that a part
// that warms cools. At their defaults a sweep is exactly as without them. Both measures one curve
// up and then down as a second curve, and states the difference between the two.

#include "measure/settings.h"

#include <QFrame>

#include <functional>

class QComboBox;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace gui {

class SweepOptionsPanel : public QFrame {
public:
    explicit SweepOptionsPanel(QWidget* parent = nullptr);

    QSpinBox* settle_in;     // "Settle [ms]"
    QComboBox* direction_in; // "Direction": up, down, both
    QSpinBox* dwell_in;      // "Dwell [ms]"
    QPushButton* calibrate;  // "Calibrate board…": the board's converters and sense resistance
    std::function<void()> on_calibrate;

    measure::SweepOptions options() const;
    void set_options(const measure::SweepOptions& options);

    // Shows the panel under `button`.
    void show_below(QWidget* button);
};

// The button that opens `panel`, as the Port settings button opens its own (also Ctrl+Shift+E
// within `screen`).
QToolButton* sweep_options_button(QWidget* parent, QWidget* screen, SweepOptionsPanel* panel);

} // namespace gui
