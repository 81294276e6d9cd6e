#pragma once

// Procedures that drive an NPN transistor at a chosen base current: raise a DAC one millivolt at
// a time until the current through the base resistor reaches the target.

#include "communication/errors.h"
#include "communication/serial_link.h"
#include "measure/curve.h"

#include <optional>
#include <string>

namespace measure {

// The base-current search would have to drive past 3300 mV (or below 0) to reach its target.
// Says what can be reached: the current measured at the top of the range when the search got
// there, else the largest target the search starts within the range with this base resistor.
class BaseCurrentOutOfReach : public communication::ValidationError {
public:
    BaseCurrentOutOfReach(double target, double ohms, std::optional<double> reached);
    double target_ma;
    double ohms;
    std::optional<double> reached_ma; // the base current at 3300 mV, when the search got there
    // "base current 3 mA cannot be reached within 0 to 3300 mV; ...", with what can.
    std::string why() const { return words(target_ma, ohms, reached_ma); }
    static std::string words(double target_ma, double ohms, std::optional<double> reached_ma);
};

struct BetaResult {
    long long beta;
    double base_current;      // mA
    double collector_current; // mA
    // The readings beta was formed from, for its uncertainty: ADC 0 - ADC 1 and ADC 2 - ADC 3.
    int base_codes = 0;
    int collector_codes = 0;
    double base_ohms = 0, collector_ohms = 0;
};

struct H11Result {
    double h11;               // ohm
    double collector_current; // mA
    // The readings h11 was formed from, for its uncertainty: base voltage (mV) and current (mA)
    // at each target, and ADC 0 - ADC 1 there.
    double base_voltage1 = 0, base_voltage2 = 0;
    double base_current1 = 0, base_current2 = 0;
    int base_codes1 = 0, base_codes2 = 0;
};

// The last two readings of a resistor's ends, (upper, lower) codes.
struct ReadingPair {
    int upper;
    int lower;
};

// The search's first set-point, mV: half a volt above the drop across the base resistor alone;
// it then rises 1 mV per test.
double search_start(double target_ma, double ohms);

// One base-current search toward `target_ma` through `ohms`, driving DAC `dac` and reading the
// ADC pair (p, q) with `scale`. `readings` holds the codes already taken and is updated in place.
// BaseCurrentOutOfReach when the drive would pass 3300 mV. Returns the number of set-points applied.
int base_current_search(communication::SerialLink& ser, double target_ma, double ohms, int dac, int adc_p,
                        int adc_q, double scale, ReadingPair& readings);

// Current gain at base current base_i (mA). ValidationError when the search fails or beta
// cannot be formed (no base current measured, a current or the quotient not finite, or a quotient
// too large for an integer).
BetaResult npn_beta(communication::SerialLink& ser, double base_i, double base_R, double collector_R);

// Input resistance between base currents base_i1 < base_i2 (mA). ValidationError when a search
// fails, both targets are met at the same readings, or h11 or a current is not finite.
H11Result npn_h11(communication::SerialLink& ser, double base_R, double base_i1, double base_i2,
                  double collector_R);

// Output characteristic at base current base_i, base driven from DAC 1, collector from DAC 0:
// (collector-emitter voltage mV, collector current mA). Its readings keep the search's last DAC 1
// set-point and the base resistor's ends (ADC 2, ADC 3) as the search last read them.
Curve npn_output(communication::SerialLink& ser, double base_r, double base_i, int start, int stop, int step,
                 double collector_r, const PointSink& on_point = {});

} // namespace measure
