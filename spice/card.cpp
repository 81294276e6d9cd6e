/*
 * Builds the text of a SPICE model card from a finished fit: comment lines starting with "*", then
 * one .model statement. card_text assembles it from top to bottom, taking the pieces from the
 * small formatters above it, and stops after the comments when the model has no device. The names
 * come from sanitize_name, which default_name also passes its result through. Nothing here keeps
 * state between calls, so the text depends on the arguments alone.
 */
#include "spice/card.h"

#include "analysis/fit.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace spice {
namespace {

// Seven significant digits: the card reproduces the fitted curve to far below one reading's step.
std::string card_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// Resistances as typed: "10000", "4700", "0.5".
std::string ohms_text(double ohms) {
    char text[32];
    // Six digits switch to an exponent from a million up: 4700 gives "4700 ohm", 1000000 gives
    // "1e+06 ohm".
    std::snprintf(text, sizeof text, "%.6g ohm", ohms);
    return text;
}

// Text that came from outside (ports, settings) kept on its comment line.
std::string one_line(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A line break inside the text would end the "*" line, and SPICE would read the rest as a
        // statement. Each control character becomes one space. The cast keeps UTF-8 bytes, which
        // are negative where char is signed, from counting as control characters.
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
    return out;
}

std::string device_words(Device device) {
    switch (device) {
    case Device::diode:
        return "a diode";
    case Device::npn:
        return "an NPN transistor";
    case Device::nmos:
        return "an N-MOSFET";
    case Device::none:
        break;
    }
    return "a part";
}

// The value is already in percent and is not scaled: 0.5 gives "0.50 %".
std::string percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", value);
    return text;
}

// The circuit a curve was measured in, as the fit used it.
std::string circuit_words(const CurveInput& in) {
    const std::string& m = in.measurement;
    const std::string ohms = ohms_text(in.sense_ohms);
    if (m == "va") {
        return "sense resistor " + ohms;
    }
    if (m == "npn-transfer" || m == "npn-output") {
        return "base resistor " + ohms_text(in.base_ohms) + ", collector resistor " + ohms;
    }
    // Every measurement not matched above is described as a drain circuit, so a new kind needs its
    // own branch before this point. sense_ohms is the sense, collector or drain resistor depending
    // on the measurement.
    std::string words = "drain resistor " + ohms;
    if (in.gate_mv) {
        words += ", gate " + std::to_string(*in.gate_mv) + " mV";
    }
    return words;
}

// Words one value for the comment block, by case: infinite, fitted with an uncertainty as large as
// the value, fitted normally, or left at the default. The comparison is negated so that a NaN
// uncertainty also takes the second case. There 0.003 with an uncertainty of 0.02 reads "0.003 ±
// 0.02", followed by the unit if it has one.
std::string value_line(const ModelValue& v) {
    const std::string unit = v.unit.empty() ? "" : " " + v.unit;
    std::string text = v.name + " = ";
    if (!std::isfinite(v.value)) {
        text += "infinite";
    } else if (v.fitted && !(v.uncertainty < std::fabs(v.value))) {
        // Rounded to its uncertainty the value would read 0 beside the card's own: the card's
        // figure, so the comment and the .model line agree.
        char u[32];
        std::snprintf(u, sizeof u, "%.2g", v.uncertainty);
        text += card_number(v.value) + unit + " ± " + u + unit;
    } else if (v.fitted) {
        text += analysis::value_with_uncertainty(v.value, v.uncertainty) + unit;
    } else {
        text += card_number(v.value) + unit + " (SPICE's default)";
    }
    if (!v.note.empty()) {
        text += ": " + v.note;
    }
    return text;
}

// Writes the values in the model's order, for example ".model X D(IS=1e-14 N=1)". Without a device
// it returns an empty string.
std::string card_line(const Model& model, std::string_view name) {
    std::string line = ".model " + std::string(name);
    switch (model.device) {
    case Device::diode:
        line += " D(";
        break;
    case Device::npn:
        line += " NPN(";
        break;
    case Device::nmos:
        // The trailing space separates LEVEL=1 from the first value, which the loop writes without
        // a space of its own.
        line += " NMOS(LEVEL=1 ";
        break;
    case Device::none:
        return {};
    }
    bool first = true;
    for (const ModelValue& v : model.values) {
        if (!std::isfinite(v.value)) {
            continue; // an infinite default is stated by leaving the value out
        }
        line += (first ? "" : " ") + v.name + "=" + card_number(v.value);
        first = false;
    }
    return line + ")\n";
}

} // namespace

// Keeps ASCII letters, digits and underscores, and turns each run of other characters between them
// into one underscore. "2N3904 (a)" becomes "M2N3904_a". Text with nothing to keep gives an empty
// string, which the caller has to handle.
std::string sanitize_name(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        // The character functions are undefined for negative values, hence the unsigned cast
        // before calling them.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || c == '_')) {
            if (gap && !out.empty()) {
                // The underscore is written only once another kept character follows, so skipped
                // characters at either end leave no trace.
                out += '_';
            }
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    // A leading digit or underscore gets an M in front, so a name that isn't empty starts with a
    // letter.
    if (!out.empty() && !std::isalpha(static_cast<unsigned char>(out.front()))) {
        out.insert(out.begin(), 'M');
    }
    return out;
}

// "npn-output" with number 3 gives "NPN_OUTPUT_3"; an empty measurement gives "M_3".
std::string default_name(std::string_view measurement, int number) {
    std::string upper;
    for (char c : measurement) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::string name = sanitize_name(upper + "_" + std::to_string(number));
    return name.empty() ? "PART_" + std::to_string(number) : name;
}

// The name goes unchanged into both the heading and the .model line, so it must already be a
// single valid word, as sanitize_name returns.
std::string card_text(const Model& model, std::string_view name, const Origin& origin) {
    const std::string n(name);
    std::string out;
    const std::string made = "made by " + one_line(origin.program) + " " + one_line(origin.version) + " on " +
                             one_line(origin.date);
    if (model.device == Device::none) {
        out += "* " + n + ": no model card, " + made + "\n";
    } else {
        out += "* " + n + ": SPICE model of " + device_words(model.device) + " fitted to measured curves, " +
               made + "\n";
    }
    for (const CurveFit& c : model.curves) {
        out += "* Curve " + std::to_string(c.input.number) + ": " + one_line(c.input.measurement);
        if (!c.input.port.empty()) {
            out += " on " + one_line(c.input.port);
        }
        out += ", " + std::to_string(c.input.curve.x.size()) + " points; " + circuit_words(c.input) + "\n";
        if (!c.input.settings.empty()) {
            std::string line = "*   settings:";
            for (const auto& [key, value] : c.input.settings) {
                line += " " + one_line(key) + "=" + one_line(value);
            }
            out += line + "\n";
        }
        // This line is written with or without a card, so a linear part still reports its
        // resistance.
        if (c.resistance) {
            const analysis::Parameter& r = *c.resistance;
            out += "*   linear: no diode card; R = " +
                   (r.value ? analysis::value_with_uncertainty(*r.value, r.uncertainty) + " ohm"
                            : "not available") +
                   (r.note.empty() ? "" : " (" + one_line(r.note) + ")") + "\n";
        }
        // Deviations are measured against a simulated card, so they are left out when there is
        // none.
        if (model.device != Device::none) {
            if (c.base_drive_mv) {
                out += "*   base drive found by the fit (not recorded by the curve): " +
                       analysis::detail::fixed(*c.base_drive_mv, 1) + " mV behind the base resistor\n";
            }
            out += "*   simulated in the measuring circuit: largest deviation " +
                   percent(c.quality.max_percent) + ", RMS " + percent(c.quality.rms_percent) +
                   " of full scale\n";
        }
    }
    if (!model.error.empty()) {
        out += "* " + one_line(model.error) + "\n";
    }
    // Without a device the text ends here, after the curves and the error, and has no .model line.
    if (model.device == Device::none) {
        return out;
    }
    out += "* Fit quality: each measured point's distance from the card simulated in the board's circuit,\n"
           "*   each axis in units of its full scale: largest " +
           percent(model.quality.max_percent) + ", RMS " + percent(model.quality.rms_percent) + "\n";
    out += "* Values, with about 95 % uncertainty: the fit's own, and the shift an offset of one converter\n"
           "*   step on each axis would cause";
    // Finishes the sentence begun above; both endings supply the colon and line break before the
    // list of values.
    out += model.device == Device::npn ? ", and the shift were IS anywhere up to 1e-12 A:\n" : ":\n";
    for (const ModelValue& v : model.values) {
        out += "*   " + value_line(v) + "\n";
    }
    if (model.device == Device::npn) {
        out +=
            "* Fitted where the transistor is active (Vce of 0.4 V or more): saturation follows BR, which\n"
            "*   stays at SPICE's default (1).\n";
    }
    if (model.device == Device::nmos) {
        out +=
            "* KP is for W/L = 1 (an instance without W and L: W = L = 100 um); scale it by L/W otherwise.\n";
    }
    out += "* Every parameter not on the .model line is at SPICE's default. Valid at the nominal\n"
           "*   temperature (TEMP = TNOM = 27 C); the part was measured at room temperature.\n";
    out += card_line(model, name);
    return out;
}

} // namespace spice
