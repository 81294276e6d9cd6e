#pragma once

// Voltage sweeps: step DAC 0 over start, start + step, ... strictly below stop (whole mV) and
// read the ADCs at each point. None of them opens, configures, resets or closes the link.

#include "communication/serial_link.h"
#include "measure/curve.h"

namespace measure {

// Number of set-points of the half-open range [start, stop) with a positive step.
int sweep_point_count(int start, int stop, int step);

// Volt-ampere characteristic: component in series with sense resistor `res` from DAC 0.
// res_first false: ADC 0/1 across the component, resistor grounded. true: across the resistor.
// Returns (component voltage mV, component current mA). A start of 0 is measured from 1 mV.
Curve va_char(communication::SerialLink& ser, int start, int stop, int step, double res, bool res_first,
              const PointSink& on_point = {});

// Voltage transfer: (ADC 0 mV, ADC 1 mV) per set-point.
Curve vv_char(communication::SerialLink& ser, int start, int stop, int step, const PointSink& on_point = {});

// NPN transfer: (base current mA, collector current mA).
Curve npn_trans(communication::SerialLink& ser, double base_r, int start, int stop, int step,
                double colector_r, const PointSink& on_point = {});

// N-MOS transfer: (gate voltage mV, drain current mA).
Curve nmos_transf(communication::SerialLink& ser, int start, int stop, int step, double drain_r,
                  const PointSink& on_point = {});

// N-MOS output at gate voltage `gate_v` on DAC 1: (drain voltage mV, drain current mA).
Curve nmos_output(communication::SerialLink& ser, int gate_v, int start, int stop, int step, double drain_r,
                  const PointSink& on_point = {});

} // namespace measure
