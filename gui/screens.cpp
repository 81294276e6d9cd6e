/*
 * Builds each measurement screen by handing its measurement's table to a shared base, CurveScreen
 * or SinglePointScreen, and then tying field keys to the label and input members declared in the
 * class. The base constructor has finished before a body here runs, so the bodies can reach what
 * it set up, such as the toolbar. The widget members have no initial value, so none may be read
 * before its bind call. The curve screens also name the slope their toolbar shows, and some
 * replace the text shown while a run waits.
 */
#include "gui/screens.h"

#include <QComboBox>
#include <QLineEdit>

namespace gui {

using measure::Key;

VAChar::VAChar(QWidget* parent, VantrelGUI* controller)
    : CurveScreen(measure::va_char_measurement(), parent, controller) {
    bind(Key::resistor, resistor_label, resistor_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
    bind(Key::step, step_label, step_in);
    // The flag is true for r_d, r_o and r_ds, and false for β, g_m and gain.
    toolbar->set_slope({"r_d", true});
}

NPNBeta::NPNBeta(QWidget* parent, VantrelGUI* controller)
    : SinglePointScreen(measure::npn_beta_measurement(), parent, controller) {
    bind(Key::base_resistor, base_resistor_label, base_resistor_in);
    // The label member is collector_resistor, without the _label suffix of its neighbours; the
    // input is collector_resistor_in.
    bind(Key::collector_resistor, collector_resistor, collector_resistor_in);
    bind(Key::start, start_label, start_in);
}

NPNH11::NPNH11(QWidget* parent, VantrelGUI* controller)
    : SinglePointScreen(measure::npn_h11_measurement(), parent, controller) {
    bind(Key::base_resistor, base_resistor_label, base_resistor_in);
    bind(Key::collector_resistor, collector_resistor, collector_resistor_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
}

NPNOut::NPNOut(QWidget* parent, VantrelGUI* controller)
    : CurveScreen(measure::npn_output_measurement(), parent, controller) {
    bind(Key::b_resistor, b_resistor_label, b_resistor_in);
    bind(Key::b_current, b_current_label, b_current_in);
    bind(Key::c_resistor, c_resistor_label, c_resistor_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
    bind(Key::step, step_label, step_in);
    toolbar->set_slope({"r_o", true});
    // The single-point screens get these words from their own base; CurveScreen is shared with
    // screens that wait for other reasons, so this one sets them itself.
    set_waiting_text("searching base current");
}

NPNTrans::NPNTrans(QWidget* parent, VantrelGUI* controller)
    : CurveScreen(measure::npn_trans_measurement(), parent, controller) {
    bind(Key::b_resistor, b_resistor_label, b_resistor_in);
    bind(Key::c_resistor, c_resistor_label, c_resistor_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
    bind(Key::step, step_label, step_in);
    toolbar->set_slope({"β", false});
}

NMOSOut::NMOSOut(QWidget* parent, VantrelGUI* controller)
    : CurveScreen(measure::nmos_output_measurement(), parent, controller) {
    bind(Key::g_voltage, g_voltage_label, g_voltage_in);
    bind(Key::d_resistor, d_resistor_label, d_resistor_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
    bind(Key::step, step_label, step_in);
    toolbar->set_slope({"r_ds", true});
}

NMOSTrans::NMOSTrans(QWidget* parent, VantrelGUI* controller)
    : CurveScreen(measure::nmos_transf_measurement(), parent, controller) {
    bind(Key::d_resistor, d_resistor_label, d_resistor_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
    bind(Key::step, step_label, step_in);
    toolbar->set_slope({"g_m", false});
}

Custom::Custom(QWidget* parent, VantrelGUI* controller)
    : CurveScreen(measure::custom_measurement(), parent, controller) {
    bind(Key::dac2_voltage, dac2_voltage_label, dac2_voltage_in);
    bind(Key::start, start_label, start_in);
    bind(Key::stop, stop_label, stop_in);
    bind(Key::step, step_label, step_in);
    toolbar->set_slope({"gain", false});
    // These two are chosen from combo boxes, while the other fields bound here are line edits.
    bind(Key::X, X_label, X_axis);
    bind(Key::Y, Y_label, Y_axis);
    set_waiting_text("settling");
}

} // namespace gui
