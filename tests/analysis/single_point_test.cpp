// The line after the beta and h11 results: the value with its uncertainty from the readings, or a
// warning when the readings cannot tell the value from zero.

#include "analysis/analysis.h"
#include "analysis/fit.h"

#include <gtest/gtest.h>

namespace {

TEST(SinglePoint, BetaCarriesTwoCodesPerDifferenceAndItsTruncation) {
    // The board's example: 1241 codes across 10 kOhm, 1532 across 100 Ohm: beta 123.45, shown 123.
    measure::BetaResult r{123, 0.1, 12.346};
    r.base_codes = 1241;
    r.collector_codes = 1532;
    r.base_ohms = 10000;
    r.collector_ohms = 100;
    const analysis::ResultLine line = analysis::beta_uncertainty(r);
    EXPECT_EQ(line.text, "Beta = 123 ± 2 from the 12-bit readings.");
    EXPECT_FALSE(line.warning);
}

TEST(SinglePoint, BetaFromAFewCodesCannotBeStated) {
    measure::BetaResult r{100, 0.0008, 0.08};
    r.base_codes = 1;
    r.collector_codes = 1;
    r.base_ohms = 10000;
    r.collector_ohms = 100;
    const analysis::ResultLine line = analysis::beta_uncertainty(r);
    EXPECT_TRUE(line.warning);
    EXPECT_EQ(line.text.rfind("Beta cannot be stated: its uncertainty (± ", 0), 0U) << line.text;
}

TEST(SinglePoint, H11) {
    struct Case {
        const char* label;
        double h11, v1, v2, i1, i2;
        int codes1, codes2;
        const char* text;
        bool warning;
    };
    // 0.01 -> 0.0101 mA through 10 kOhm is one code; equal voltage codes give the observed 0.0 ohm.
    const double code_ma = 3300.0 / (10000.0 * 4096.0);
    const Case cases[] = {
        {"rounded to zero", 0.0, 500.0, 500.0, 124 * code_ma, 125 * code_ma, 124, 125,
         "h11 cannot be stated: its uncertainty (± 21000 ohm) exceeds the value.", true},
        {"a clear step", 1812.0, 600.0, 618.12, 0.01, 0.02, 124, 248,
         "h11 = 1810 ± 220 ohm from the 12-bit readings.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        measure::H11Result r{c.h11, 1.0};
        r.base_voltage1 = c.v1;
        r.base_voltage2 = c.v2;
        r.base_current1 = c.i1;
        r.base_current2 = c.i2;
        r.base_codes1 = c.codes1;
        r.base_codes2 = c.codes2;
        const analysis::ResultLine line = analysis::h11_uncertainty(r);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.warning, c.warning);
    }
}

TEST(SinglePoint, ValuesAreRoundedAtTheUncertaintysSecondDigit) {
    EXPECT_EQ(analysis::value_with_uncertainty(584.63, 0.612), "584.63 ± 0.62");
    EXPECT_EQ(analysis::value_with_uncertainty(1811.7, 215.2), "1810 ± 220");
    EXPECT_EQ(analysis::value_with_uncertainty(302.4, 4.3, 0), "302 ± 5");
    EXPECT_EQ(analysis::value_with_uncertainty(2.503e-9, 0.277e-9), "(2.50 ± 0.28)e-09");
    EXPECT_EQ(analysis::value_with_uncertainty(-4.2e7, 1.1e6), "(-4.20 ± 0.11)e+07");
}

// Notes speak in the unit of their own text ("at Vce = 1710 mV"), so their numbers are written out
// at three (or four) significant digits; only where a stated value takes a power of ten (below
// 1e-3, from 1e6 up) does a note's number, never as a row of zeros.
TEST(SinglePoint, NotesGivePlainNumbersOrAPowerOfTenAsStatedValuesDo) {
    struct Case {
        double value;
        const char* three;
        const char* four;
    };
    for (const Case& c : std::initializer_list<Case>{{1712.4, "1710", "1712"},
                                                     {422.06, "422", "422.1"},
                                                     {2816.0, "2820", "2816"},
                                                     {0.5, "0.5", "0.5"},
                                                     {0.01, "0.01", "0.01"},
                                                     {0.001, "0.001", "0.001"},
                                                     {0.000123456, "1.23e-04", "1.235e-04"},
                                                     {3.86e-20, "3.86e-20", "3.86e-20"},
                                                     {-2.03, "-2.03", "-2.03"},
                                                     {-4.1e-7, "-4.1e-07", "-4.1e-07"},
                                                     {999.7, "1000", "999.7"},
                                                     {999999.0, "1000000", "1000000"},
                                                     {1.5e6, "1.5e+06", "1.5e+06"},
                                                     {3.8e9, "3.8e+09", "3.8e+09"},
                                                     {0.0, "0", "0"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(analysis::detail::number(c.value), c.three);
        EXPECT_EQ(analysis::detail::number4(c.value), c.four);
    }
}

// A value its uncertainty reaches is not available, and the note gives that uncertainty as a
// stated value would be written.
TEST(SinglePoint, AValueWithinTheNoiseSaysItsUncertaintyAsStatedValuesAreWritten) {
    struct Case {
        double value, uncertainty;
        const char* unit;
        const char* note;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1e-20, 3.86e-20, "A",
              "within the noise: the uncertainty (3.86e-20 A) reaches the value itself"},
             {1e9, 3.8e9, "ohm", "within the noise: the uncertainty (3.8e+09 ohm) reaches the value itself"},
             {2.0, 2.5, "V", "within the noise: the uncertainty (2.5 V) reaches the value itself"}}) {
        SCOPED_TRACE(c.note);
        const analysis::Parameter p = analysis::detail::measured("x", c.unit, "m", c.value, c.uncertainty);
        EXPECT_FALSE(p.value);
        EXPECT_EQ(p.note, c.note);
    }
}

} // namespace
