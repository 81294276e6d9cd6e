// The exported file, byte for byte: how each double is written and how curves become rows.

#include "files/csv.h"
#include "files/numbers.h"

#include <gtest/gtest.h>

#include "files/errors.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using files::format_number;

// The table brackets both switches of notation: 0.0001 stays fixed while 1e-05 takes an exponent,
// and 1234567890123456.0 stays fixed while 1e+16 does not. A whole number in fixed notation keeps
// a trailing ".0", and an exponent has a sign and at least two digits.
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
        // Comparing text rather than values lets the nan row match and tells -0.0 from 0.0.
        EXPECT_EQ(format_number(c.value), c.text) << "for " << c.text;
    }
}

TEST(CsvValue, EveryTextReadsBackToTheSameDouble) {
    for (double v : {3300.0 * 1 / 4096, 3300.0 * 4095 / 4096, 1.0 / 3.0, 2.0 / 3.0 * 1e20, 123.456e-9}) {
        // The comparison is exact, so a single digit too few, as in a rounded 1.0 / 3.0, fails.
        EXPECT_EQ(std::stod(format_number(v)), v) << format_number(v);
    }
}

std::string csv(const std::vector<std::vector<double>>& X, const std::vector<std::vector<double>>& Y) {
    std::ostringstream out;
    files::write_csv(out, X, Y);
    return out.str();
}

TEST(CsvFile, RowsAlternateXAndYWithCrLfAfterEveryLine) {
    // Two curves of different lengths give four lines, x before y for each: the two-point curve
    // first, then the one-point curve.
    EXPECT_EQ(csv({{1.0, 2.0}, {3.0}}, {{0.5, -0.5}, {1e-05}}), "1.0,2.0\r\n0.5,-0.5\r\n3.0\r\n1e-05\r\n");
}

TEST(CsvFile, EmptyStoreWritesNothingAndEmptyCurveWritesTwoBareLines) {
    EXPECT_EQ(csv({}, {}), "");
    // One curve without points still takes its x line and its y line, each just CR LF, unlike a
    // store without curves.
    EXPECT_EQ(csv({{}}, {{}}), "\r\n\r\n");
}

// What a value may look like in a file read back: the decimals and spellings the file writes
// (and other plain decimals), nothing that merely resembles a number.
TEST(CsvFile, ValuesReadAreDecimalsOrTheFilesSpellings) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double value;
    } read[] = {
        {"1.0", 1.0},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1e-05", 1e-05},
        {"1E3", 1000.0},
        {"5e-324", 5e-324},
        {"7", 7.0},
        {"inf", inf},
        {"-inf", -inf},
        // Too small for a double: the nearest double, zero.
        {"1e-400", 0.0},
        {"0.00012e-321", 0.0},
        {"123e-330", 0.0},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.text);
        // The same line serves as x and as y, since a curve is read from a pair of lines.
        const std::string row = std::string(c.text) + "\r\n";
        const auto curves = files::read_csv(row + row);
        ASSERT_EQ(curves.size(), 1u);
        ASSERT_EQ(curves[0].x.size(), 1u);
        EXPECT_EQ(curves[0].x[0], c.value);
    }
    // The loop's == can neither match NaN nor see the sign of a zero, so these are checked apart.
    const auto nan = files::read_csv("nan\r\n-0.0\r\n");
    EXPECT_TRUE(std::isnan(nan.at(0).x.at(0)));
    EXPECT_TRUE(std::signbit(nan.at(0).y.at(0)));
    EXPECT_TRUE(std::signbit(files::read_csv("-1e-400\r\n1\r\n").at(0).x.at(0)));

    // Too large is refused although too small is rounded: 0.01e311 is 1e309, above the largest
    // double of about 1.8e308.
    for (const char* text :
         {"+1", " 1",   "1 ",  "0x10", "infinity", "-infinity", "Inf",  "NaN",   "nan(1)", "-nan",
          "1e", "1.5x", "--1", "-",    ".",        "e5",        "1,5e", "1e400", "-2e308", "0.01e311"}) {
        SCOPED_TRACE(text);
        const std::string row = std::string(text) + "\r\n";
        // The line is doubled here too, so that a missing y line cannot be what throws.
        EXPECT_THROW(files::read_csv(row + row), files::ReadError);
    }
}

} // namespace
