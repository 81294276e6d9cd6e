// Every curve keeps the readings it was formed from: each point's codes in the order the board
// gave them and the set-point it was taken at, so that the curve can be formed again from them,
// bit for bit, through the measurement table's formation.

#include "measure/measurements.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using measure::FormValues;
using measure::Measurement;

FormValues values(std::initializer_list<std::pair<const char*, double>> fields) {
    FormValues v;
    v.set(measure::AVERAGE_KEY, 20);
    for (const auto& [key, value] : fields) {
        v.set(key, value);
    }
    return v;
}

// Every channel reads its own code, which moves with both DACs: no two readings of a point are
// alike, so a reading taken from the wrong place would show. ADC 2 - ADC 3 grows with DAC 1, so a
// base-current search through them ends.
testing_support::ModelLink board() {
    testing_support::ModelLink link;
    link.adc = [](int channel, const std::array<int, 2>& dac) {
        const int code = 100 * (channel + 1) + dac[0] / (channel + 2) + (channel == 2 ? dac[1] / 4 : 0);
        return code % 4096;
    };
    return link;
}

struct FormationCase {
    const Measurement& (*measurement)();
    FormValues form;
    std::vector<int> channels;
    std::vector<int> set_points;
};

TEST(Formation, EveryCurveIsFormedAgainFromItsReadings) {
    using namespace measure;
    const auto sweep = [](std::initializer_list<std::pair<const char*, double>> own) {
        FormValues v = values(own);
        v.set("start", 0);
        v.set("stop", 300);
        v.set("step", 100);
        return v;
    };
    const std::vector<FormationCase> cases = {
        {va_char_measurement, sweep({{"resistor", 100}}), {0, 1}, {1, 101, 201}},
        {npn_output_measurement,
         sweep({{"b_resistor", 10000}, {"b_current", 0.02}, {"c_resistor", 100}}),
         {0, 1},
         {1, 101, 201}},
        {npn_trans_measurement,
         sweep({{"b_resistor", 10000}, {"c_resistor", 100}}),
         {0, 1, 2, 3},
         {0, 100, 200}},
        {nmos_transf_measurement, sweep({{"d_resistor", 100}}), {0, 2, 3}, {0, 100, 200}},
        {nmos_output_measurement,
         sweep({{"g_voltage", 1800}, {"d_resistor", 100}}),
         {1, 0, 1},
         {0, 100, 200}},
        {custom_measurement, sweep({{"dac2_voltage", 500}, {"X", 4}, {"Y", 2}}), {0, 1, 2}, {0, 100, 200}},
        {custom_measurement, sweep({{"dac2_voltage", 500}, {"X", 5}, {"Y", 5}}), {2, 3, 2, 3}, {0, 100, 200}},
        {custom_measurement, sweep({{"dac2_voltage", 500}, {"X", 1}, {"Y", 1}}), {1, 1}, {0, 100, 200}},
    };
    for (const FormationCase& c : cases) {
        const Measurement& m = c.measurement();
        SCOPED_TRACE(std::string(m.id) + " reading " + ::testing::PrintToString(c.channels));
        testing_support::ModelLink link = board();
        const auto curve = std::get<Curve>(m.run(link, c.form, {}, [](auto) {}));
        const Readings& r = curve.readings;
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.set_points, c.set_points);
        ASSERT_EQ(r.points(), curve.x.size());
        const Formation formation = m.formation(c.form);
        EXPECT_EQ(formation.channels, c.channels);
        const double rx = m.sense.x ? c.form[*m.sense.x] : 0;
        const double ry = m.sense.y ? c.form[*m.sense.y] : 0;
        const Curve formed = form_curve(formation, r, {rx, ry});
        EXPECT_EQ(formed.x, curve.x);
        EXPECT_EQ(formed.y, curve.y);
    }
}

// What holds through the sweep is kept too: the N-MOS output's gate voltage, and the NPN output's
// base drive with the base resistor's ends as the search last read them.
TEST(Formation, WhatHoldsThroughTheSweepIsKept) {
    using namespace measure;
    testing_support::ModelLink link = board();
    const auto nmos = std::get<Curve>(nmos_output_measurement().run(
        link, values({{"g_voltage", 1800}, {"d_resistor", 100}, {"start", 0}, {"stop", 100}, {"step", 50}}),
        {}, {}));
    EXPECT_EQ(nmos.readings.dac1, 1800);

    link = board();
    const auto npn = npn_output(link, 10000, 0.05, 0, 100, 50, 100);
    const std::vector<int> drive = testing_support::set_points(link.written, 1);
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(npn.readings.dac1, drive.back());
    ASSERT_EQ(npn.readings.held.size(), 2u);
    EXPECT_EQ(npn.readings.held[0].channel, 2);
    EXPECT_EQ(npn.readings.held[1].channel, 3);
    EXPECT_GE(codes_to_ma(npn.readings.held[0].code, npn.readings.held[1].code, 10000), 0.05);
}

// Readings that do not hold what a formation reads form no curve.
TEST(Formation, ReadingsOfAnotherFormationFormNothing) {
    measure::Readings r{{0, 1}, {1}, {10, 5}};
    EXPECT_TRUE(measure::form_curve(measure::npn_transfer_formation(), r, {100, 100}).x.empty());
    EXPECT_EQ(measure::form_curve(measure::va_formation(), r, {0, 100}).x.size(), 1u);
}

TEST(Formation, UnitsFollowWhatEachAxisIs) {
    for (const Measurement* m : measure::all_measurements()) {
        SCOPED_TRACE(m->id);
        if (m->kind != measure::ResultKind::Curve) {
            EXPECT_EQ(measure::x_unit(*m), "");
            continue;
        }
        // The axis labels carry the same unit in brackets: "U [mV]", "I_c [mA]".
        EXPECT_TRUE(m->x_label.ends_with("[" + std::string(measure::x_unit(*m)) + "]")) << m->x_label;
        EXPECT_TRUE(m->y_label.ends_with("[" + std::string(measure::y_unit(*m)) + "]")) << m->y_label;
    }
}

} // namespace
