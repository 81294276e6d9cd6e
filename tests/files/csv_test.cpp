// The exported file, byte for byte: how each double is written and how curves become rows.

#include "files/csv.h"
#include "files/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

using files::format_number;

TEST(CsvValue, ShortestRoundTripInFixedOrExponentNotation) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.8056640625, "0.8056640625"}, // one code, 3300 / 4096 mV
        {1241.0, "1241.0"},
        {999.8291015625, "999.8291015625"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {0.00012, "0.00012"},
        {1.5e+16, "1.5e+16"},
        {1e+16, "1e+16"},
        {1234567890123456.0, "1234567890123456.0"},
        {123456789012345.6, "123456789012345.6"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-0.5, "-0.5"},
        {-1.25e-7, "-1.25e-07"},
        {1e+100, "1e+100"},
        {5e-324, "5e-324"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << "for " << c.text;
    }
}

TEST(CsvValue, EveryTextReadsBackToTheSameDouble) {
    for (double v : {3300.0 * 1 / 4096, 3300.0 * 4095 / 4096, 1.0 / 3.0, 2.0 / 3.0 * 1e20, 123.456e-9}) {
        EXPECT_EQ(std::stod(format_number(v)), v) << format_number(v);
    }
}

std::string csv(const std::vector<std::vector<double>>& X, const std::vector<std::vector<double>>& Y) {
    std::ostringstream out;
    files::write_csv(out, X, Y);
    return out.str();
}

TEST(CsvFile, RowsAlternateXAndYWithCrLfAfterEveryLine) {
    EXPECT_EQ(csv({{1.0, 2.0}, {3.0}}, {{0.5, -0.5}, {1e-05}}), "1.0,2.0\r\n0.5,-0.5\r\n3.0\r\n1e-05\r\n");
}

TEST(CsvFile, EmptyStoreWritesNothingAndEmptyCurveWritesTwoBareLines) {
    EXPECT_EQ(csv({}, {}), "");
    EXPECT_EQ(csv({{}}, {{}}), "\r\n\r\n");
}

} // namespace
