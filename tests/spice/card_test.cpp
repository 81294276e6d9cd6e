// The card's text and name, the inputs a card cannot be fitted to, and the fit-quality measure.

#include "measure/sweeps.h"
#include "sim/circuits.h"
#include "spice/card.h"
#include "spice/model.h"
#include "support/configured_board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using spice::CurveInput;

// Fixed values, so that the card's comment lines can be searched for "vantrel 1.2.3" and the date.
const spice::Origin ORIGIN{"vantrel", "1.2.3", "2024-05-06"};

// Measures a simulated part from 0 to 3300 mV in 10 mV steps. The curve number 3, the port and the
// settings do not steer the sweep here; they are what the card's comments must quote, as "Curve 3:
// va on sim:diode" and "res=100 start=0".
CurveInput va_curve(const std::string& port) {
    auto link = testing_support::configured_board(port);
    return {
        "va", measure::va_char(*link, 0, 3300, 10, sim::SENSE_OHMS, false),      sim::SENSE_OHMS, 0, {}, 3,
        port, {{"res", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}}};
}

// A newline that ends the text adds no empty last line, so lines.back() is the card's last written
// line, which the tests expect to be the .model line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The values of a .model line: "IS=2.5e-09" -> {"IS", 2.5e-9}.
std::map<std::string, double> card_values(const std::string& line) {
    std::map<std::string, double> out;
    // The values lie between the first opening and the last closing bracket, separated by blanks;
    // both brackets must be there for the substring to be right.
    const auto open = line.find('('), close = line.rfind(')');
    std::istringstream in(line.substr(open + 1, close - open - 1));
    for (std::string item; in >> item;) {
        const auto eq = item.find('=');
        out[item.substr(0, eq)] = std::strtod(item.c_str() + eq + 1, nullptr);
    }
    return out;
}

// Each run of other characters becomes one underscore, and one at the end is dropped: "red LED (5
// mm)" gives red_LED_5_mm. The two bytes of an accented letter count as such a run. A name that
// would start with a digit or underscore gets an M in front, and a text with nothing usable gives
// an empty name.
TEST(ModelNames, SanitisedToLettersDigitsAndUnderscores) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"VA_1", "VA_1"},
        {"my diode", "my_diode"},
        {"1N4148", "M1N4148"},
        {"red LED (5 mm)", "red_LED_5_mm"},
        {"_x", "M_x"},
        {"D1.lib", "D1_lib"},
        {"--", ""},
        {"", ""},
        {"Diod\xc3\xa9", "Diod"},
        {"a\nb", "a_b"},
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(spice::sanitize_name(text), name) << text;
    }
    // A default name is the measurement in capitals, its hyphen turned into an underscore, with
    // the curve's number behind it.
    EXPECT_EQ(spice::default_name("va", 1), "VA_1");
    EXPECT_EQ(spice::default_name("npn-transfer", 2), "NPN_TRANSFER_2");
    EXPECT_EQ(spice::default_name("nmos-output", 12), "NMOS_OUTPUT_12");
}

TEST(CardText, CommentsThenTheModelLineWithEnoughDigitsToReproduceTheFit) {
    const CurveInput in = va_curve("sim:diode");
    const spice::Model model = spice::fit_model({in});
    ASSERT_TRUE(model.error.empty()) << model.error;
    const std::string text = spice::card_text(model, "D_1N4148", ORIGIN);
    const auto lines = lines_of(text);
    ASSERT_GE(lines.size(), 2U);
    // Every line but the last must start with '*', which SPICE reads as a comment; i + 1 < size
    // leaves out the .model line without subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].front(), '*') << lines[i];
    }
    EXPECT_EQ(lines.back().rfind(".model D_1N4148 D(IS=", 0), 0U) << lines.back();
    for (const char* expected : {"vantrel 1.2.3", "2024-05-06", "Curve 3: va on sim:diode", "res=100 start=0",
                                 "largest", "RMS", "IS = (", "N = ", "RS = "}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }

    // The card as printed, simulated again, lies where the fitted card lies.
    spice::Model printed = model;
    const auto values = card_values(lines.back());
    ASSERT_EQ(values.size(), 3U);
    for (spice::ModelValue& v : printed.values) {
        // Stops the test on a name missing from the .model line, before at() would throw for it.
        ASSERT_TRUE(values.count(v.name)) << v.name;
        v.value = values.at(v.name);
    }
    // Both qualities are taken against the same measured points, so a difference can only come
    // from digits lost in printing. The tolerance of 1e-4 percent is a millionth of full scale.
    const auto q = spice::fit_quality(in.curve, spice::simulate(printed, 0));
    EXPECT_NEAR(q.max_percent, model.quality.max_percent, 1e-4);
    EXPECT_NEAR(q.rms_percent, model.quality.rms_percent, 1e-4);
}

// A value the curves hardly determine is stated as the card states it, not rounded to 0 by its
// uncertainty: the comment and the .model line agree.
TEST(CardText, APoorlyDeterminedValueReadsAsOnTheModelLine) {
    // Built by hand, not fitted, to give uncertainties far larger than the values: 1 ± 1.9e8 must
    // still read as 1. RS keeps all its digits, 203.9844, although its uncertainty is 0.5.
    spice::Model model;
    model.device = spice::Device::diode;
    model.values = {{"IS", "A", 1, 1.9e8, true, "poorly determined by these curves"},
                    {"N", "", 0.3, 3e7, true, "poorly determined by these curves"},
                    {"RS", "ohm", 203.9844, 0.5, true, {}}};
    const std::string text = spice::card_text(model, "X", ORIGIN);
    EXPECT_NE(text.find("IS = 1 A ± 1.9e+08 A"), std::string::npos) << text;
    EXPECT_NE(text.find("N = 0.3 ± 3e+07"), std::string::npos) << text;
    EXPECT_NE(text.find("IS=1 N=0.3 RS=203.9844"), std::string::npos) << text;
}

// Port and settings are free text that lands in the card's comments. A line break kept from them
// would start a line without '*', which a simulator would take as part of the netlist.
TEST(CardText, OutsideTextStaysOnItsCommentLine) {
    CurveInput in = va_curve("sim:diode");
    in.port = "port\nwith a break";
    // Covers the two-character break as well as the single newline in the port.
    in.settings = {{"label", "two\r\nlines"}};
    const spice::Model model = spice::fit_model({in});
    for (const std::string& line : lines_of(spice::card_text(model, "D1", ORIGIN))) {
        EXPECT_TRUE(line.front() == '*' || line.rfind(".model ", 0) == 0) << line;
    }
}

// A linear curve is a result and not a failure: the error stays empty while the device is none,
// and the curve carries a resistance instead.
TEST(CardText, ALinearPartGetsItsResistanceAndNoCard) {
    const spice::Model model = spice::fit_model({va_curve("sim:resistor")});
    EXPECT_TRUE(model.error.empty()) << model.error;
    EXPECT_EQ(model.device, spice::Device::none);
    ASSERT_EQ(model.curves.size(), 1U);
    // Both the resistance and the value in it can be absent, so both are checked before they are
    // dereferenced below.
    ASSERT_TRUE(model.curves[0].resistance && model.curves[0].resistance->value);
    // The allowed deviation is the uncertainty the fit itself states, so this holds the value and
    // its interval together.
    EXPECT_NEAR(*model.curves[0].resistance->value, sim::COMPONENT_OHMS,
                model.curves[0].resistance->uncertainty);
    const std::string text = spice::card_text(model, "R_1", ORIGIN);
    EXPECT_EQ(text.find(".model"), std::string::npos) << text;
    EXPECT_NE(text.find("linear: no diode card; R = "), std::string::npos) << text;
    // Without a card there is nothing to simulate, and the curve comes back empty.
    EXPECT_TRUE(spice::simulate(model, 0).x.empty());
}

TEST(FitInput, CurvesACardCannotBeFittedToAreRefusedWithTheReason) {
    const CurveInput diode = va_curve("sim:diode");
    const CurveInput resistor = va_curve("sim:resistor");
    // Changes one thing in a copy of the good diode curve, so that a refusal can only come from
    // that change and the shared curve stays as it was for the next case.
    auto with = [&](auto change) {
        CurveInput c = diode;
        change(c);
        return c;
    };
    struct Case {
        const char* label;
        std::vector<CurveInput> curves;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, "no curves"},
        {"custom sweep", {with([](CurveInput& c) { c.measurement = "custom"; })}, "no model card"},
        {"no sense resistor", {with([](CurveInput& c) { c.sense_ohms = 0; })}, "not known"},
        {"sense resistor not a number", {with([](CurveInput& c) { c.sense_ohms = NAN; })}, "not known"},
        {"N-MOS output without its gate",
         {with([](CurveInput& c) { c.measurement = "nmos-output"; })},
         "gate voltage is not known"},
        {"NPN without its base resistor",
         {with([](CurveInput& c) { c.measurement = "npn-transfer"; })},
         "base resistor is not known"},
        {"a diode and a transistor",
         {diode, with([](CurveInput& c) { c.measurement = "nmos-transfer"; })},
         "different kinds of part"},
        {"four points",
         {with([](CurveInput& c) { c.curve.x.resize(4), c.curve.y.resize(4); })},
         "too few points"},
        {"points that are not numbers",
         {with([](CurveInput& c) { std::fill(c.curve.y.begin() + 3, c.curve.y.end(), NAN); })},
         "too few points"},
        {"a resistor and a diode", {diode, resistor}, "some curves are linear"},
        {"a diode and an LED", {diode, va_curve("sim:led")}, "curves of different parts"},
    };
    // The reason is looked for as a part of the error, so the wording around it may change. A
    // refused fit must leave neither a device nor values, and its text, which can still be asked
    // for, must hold no .model line.
    for (const Case& c : cases) {
        const spice::Model model = spice::fit_model(c.curves);
        EXPECT_EQ(model.device, spice::Device::none) << c.label;
        EXPECT_NE(model.error.find(c.reason), std::string::npos) << c.label << ": " << model.error;
        EXPECT_TRUE(model.values.empty()) << c.label;
        const std::string text = spice::card_text(model, "X", ORIGIN);
        EXPECT_EQ(text.find(".model"), std::string::npos) << c.label;
    }
}

TEST(FitQuality, NearestPointDistanceInUnitsOfEachAxissFullScale) {
    // The simulated curve: the line from (0, 0) to (1000 mV, 10 mA), finely sampled.
    measure::Curve line;
    for (int i = 0; i <= 100; ++i) {
        line.x.push_back(10.0 * i);
        line.y.push_back(0.1 * i);
    }
    struct Case {
        const char* label;
        measure::Curve measured;
        double max_percent, rms_percent;
    };
    const std::vector<Case> cases = {
        {"on the line", {{0, 500, 1000}, {0, 5, 10}}, 0, 0},
        // 0.02 mA above the line, 0.2 % of the 10 mA full scale; the line rises at 45 degrees in
        // full-scale units, so its nearest point is 0.2 % / sqrt(2) away.
        {"one point above the line",
         {{0, 500, 1000}, {0, 5.02, 10}},
         0.2 / std::sqrt(2.0),
         0.2 / std::sqrt(6.0)},
        {"beyond the line's end", {{0, 1000, 1010}, {0, 10, 10}}, 1.0, 1.0 / std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        // The full scale comes from the measured curve: 1010 mV in the last case.
        const auto q = spice::fit_quality(c.measured, line);
        // The table's figures assume a full scale of 1000 mV. In the last case the point lies 10
        // mV past the end and the scale is 1010 mV, so 1 % becomes 0.990 %.
        const double scale = c.measured.x.back() > 1000 ? 1000.0 / 1010.0 : 1.0;
        EXPECT_NEAR(q.max_percent, c.max_percent * scale, 1e-9) << c.label;
        EXPECT_NEAR(q.rms_percent, c.rms_percent * scale, 1e-9) << c.label;
        EXPECT_EQ(q.points, 3U) << c.label;
    }
    // With no simulated curve to measure against, no point is counted.
    EXPECT_EQ(spice::fit_quality({{1}, {1}}, {}).points, 0U);
}

} // namespace
