/*
 * Gives each measurement screen a class of its own, with named pointers to the widgets of its
 * fields. The classes add no behaviour: a constructor picks the measurement and binds the
 * pointers, and running, plotting and reporting come from the base. The type doubles as the
 * screen's identity, since the main window's frames are looked up by typeid, so two screens cannot
 * share one class.
 */
#pragma once

// The eight measurement screens. Each is its measurement's table (measure/measurements.h) over a
// shared base; the members name the widgets made for its own fields.

#include "gui/curve_screen.h"
#include "gui/single_point_screen.h"

// Enough for the pointers in Custom; code that calls into the lists must include QComboBox itself.
class QComboBox;

namespace gui {

class VAChar : public CurveScreen {
public:
    VAChar(QWidget* parent, VantrelGUI* controller);
    QLabel *resistor_label, *start_label, *stop_label, *step_label;
    QLineEdit *resistor_in, *start_in, *stop_in, *step_in;
};

class NPNBeta : public SinglePointScreen {
public:
    NPNBeta(QWidget* parent, VantrelGUI* controller);
    QLabel *base_resistor_label, *collector_resistor, *start_label;
    QLineEdit *base_resistor_in, *collector_resistor_in, *start_in;
};

// Has a start and a stop but no step: the outcome is one result in the log, not a curve.
class NPNH11 : public SinglePointScreen {
public:
    NPNH11(QWidget* parent, VantrelGUI* controller);
    QLabel *base_resistor_label, *collector_resistor, *start_label, *stop_label;
    QLineEdit *base_resistor_in, *collector_resistor_in, *start_in, *stop_in;
};

// The fields for a family of curves, such as curves and b_current_step, have no member here; they
// are reached by key through field_input.
class NPNOut : public CurveScreen {
public:
    NPNOut(QWidget* parent, VantrelGUI* controller);
    QLabel *b_resistor_label, *b_current_label, *c_resistor_label, *start_label, *stop_label, *step_label;
    QLineEdit *b_resistor_in, *b_current_in, *c_resistor_in, *start_in, *stop_in, *step_in;
};

class NPNTrans : public CurveScreen {
public:
    NPNTrans(QWidget* parent, VantrelGUI* controller);
    QLabel *b_resistor_label, *c_resistor_label, *start_label, *stop_label, *step_label;
    QLineEdit *b_resistor_in, *c_resistor_in, *start_in, *stop_in, *step_in;
};

class NMOSOut : public CurveScreen {
public:
    NMOSOut(QWidget* parent, VantrelGUI* controller);
    QLabel *g_voltage_label, *d_resistor_label, *start_label, *stop_label, *step_label;
    QLineEdit *g_voltage_in, *d_resistor_in, *start_in, *stop_in, *step_in;
};

class NMOSTrans : public CurveScreen {
public:
    NMOSTrans(QWidget* parent, VantrelGUI* controller);
    QLabel *d_resistor_label, *start_label, *stop_label, *step_label;
    QLineEdit *d_resistor_in, *start_in, *stop_in, *step_in;
};

class Custom : public CurveScreen {
public:
    Custom(QWidget* parent, VantrelGUI* controller);
    QLabel *dac2_voltage_label, *start_label, *stop_label, *step_label, *X_label, *Y_label;
    QLineEdit *dac2_voltage_in, *start_in, *stop_in, *step_in;
    QComboBox *X_axis, *Y_axis;
};

} // namespace gui
