/*
 * Lets the user edit the sweep options in a small popup and opens it from a button or a keyboard
 * shortcut. The widgets themselves hold the state: set_options writes them and options reads them
 * back, with no second copy to keep in step. The direction is held as a list index, so the list
 * and both conversions must agree on its order.
 */
#include "gui/sweep_options.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace gui {

// As a Qt::Popup the panel is a window of its own, which closes when the user clicks outside it.
SweepOptionsPanel::SweepOptionsPanel(QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , settle_in(new QSpinBox(this))
    , direction_in(new QComboBox(this))
    , dwell_in(new QSpinBox(this))
    , calibrate(new QPushButton("Calibrate board…", this)) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    settle_in->setRange(0, measure::MAX_SETTLE_MS);
    settle_in->setSingleStep(5);
    // A spin box shows this text in place of its minimum, so a value of 0 reads as words.
    settle_in->setSpecialValueText("none: read at once");
    settle_in->setToolTip("A DAC output behind a filter needs time to reach its set-point: each set-point "
                          "waits this long before its readings");
    // The order of these items matters: options() and set_options() map the indices 0, 1 and 2 to
    // up, down and both.
    direction_in->addItem("up");
    direction_in->addItem("down");
    direction_in->addItem("both");
    direction_in->setToolTip("The order of the set-points. A part that warms as it is measured reads "
                             "differently up and down: both measures the curve up, then down as a "
                             "second curve, and states the largest difference between them");
    dwell_in->setRange(0, measure::MAX_DWELL_MS);
    dwell_in->setSingleStep(50);
    dwell_in->setSpecialValueText("none");
    dwell_in->setToolTip("The DAC rests at 0 V this long between points, so a part that warms cools");
    auto* form = new QFormLayout(this);
    form->addRow("Settle [ms]", settle_in);
    form->addRow("Direction", direction_in);
    form->addRow("Dwell [ms]", dwell_in);
    calibrate->setToolTip("Measure the board's calibration in the VA socket (open, shorted, a known "
                          "resistor); the curve screens then correct every run by it");
    form->addRow("", calibrate);
    connect(calibrate, &QPushButton::clicked, this, [this] {
        // The popup goes away before the callback runs; with no callback set, the click just
        // closes it.
        hide();
        if (on_calibrate) {
            on_calibrate();
        }
    });
}

measure::SweepOptions SweepOptionsPanel::options() const {
    constexpr measure::Direction ITEMS[] = {measure::Direction::up, measure::Direction::down,
                                            measure::Direction::both};
    // A combo box with nothing selected has index -1, which the clamp turns into 0, up.
    return {settle_in->value(), ITEMS[std::clamp(direction_in->currentIndex(), 0, 2)], dwell_in->value()};
}

void SweepOptionsPanel::set_options(const measure::SweepOptions& options) {
    // The spin box limits what it is given, so a settle time above MAX_SETTLE_MS reads back from
    // options() as that maximum.
    settle_in->setValue(options.settle_ms);
    direction_in->setCurrentIndex(options.direction == measure::Direction::down   ? 1
                                  : options.direction == measure::Direction::both ? 2
                                                                                  : 0);
    dwell_in->setValue(options.dwell_ms);
}

void SweepOptionsPanel::show_below(QWidget* button) {
    // The size is settled before the panel is placed, with its top left corner at the button's
    // bottom left in screen coordinates.
    adjustSize();
    move(button->mapToGlobal(QPoint(0, button->height())));
    show();
}

QToolButton* sweep_options_button(QWidget* parent, QWidget* screen, SweepOptionsPanel* panel) {
    auto* button = new QToolButton(parent);
    button->setText("Sweep…");
    button->setToolTip("Sweep options: settle, direction and dwell (Ctrl+Shift+E)");
    // Tab passes over the button; from the keyboard the shortcut below opens the panel.
    button->setFocusPolicy(Qt::ClickFocus);
    QObject::connect(button, &QToolButton::clicked, panel, [panel, button] { panel->show_below(button); });
    auto* shortcut = new QShortcut(QKeySequence("Ctrl+Shift+E"), screen);
    // The keys work only while the focus is in this screen, so another screen can use the same
    // ones.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, panel, [panel, button] {
        // The shortcut belongs to the screen, so disabling the button does not stop it without
        // this test.
        if (button->isEnabled()) {
            panel->show_below(button);
        }
    });
    return button;
}

} // namespace gui
