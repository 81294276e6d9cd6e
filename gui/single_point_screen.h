#pragma once

// A screen that measures one transistor parameter and prints it in its status log.

#include "gui/measurement_screen.h"

namespace gui {

class SinglePointScreen : public MeasurementScreen {
public:
    SinglePointScreen(const measure::Measurement& measurement, QWidget* parent, VantrelGUI* controller);

    void manage_geometry() override;

private:
    void run_done(const measure::Result& result) override;
};

} // namespace gui
