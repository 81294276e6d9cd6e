#pragma once

// A screen that measures one transistor parameter and prints it in its status log.

#include "gui/measurement_screen.h"

class QLabel;

namespace gui {

class SinglePointScreen : public MeasurementScreen {
public:
    SinglePointScreen(const measure::Measurement& measurement, QWidget* parent, VantrelGUI* controller);

    void manage_geometry() override;

    // Under the status log: how far the last result can be trusted from the 12-bit readings,
    // red when it cannot be stated at all. Hidden until a result has been printed.
    QLabel* uncertainty;

private:
    void run_checked() override;
    void run_done(const measure::Result& result) override;
};

} // namespace gui
