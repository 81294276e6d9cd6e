// How typed text becomes a value: whole numbers for the millivolt fields, finite decimals for
// resistances, currents and multipliers. Anything else is invalid input.

#include "measure/form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Blanks are dropped at both ends but not inside, so "- 1" and "1 2" are invalid. Leading zeros
// stay decimal: "007" is 7. The twenty nines exceed the largest long long, 9223372036854775807,
// and give no value rather than a clamped one.
TEST(ParseInteger, SignAndDigitsWithBlanksAround) {
    const struct {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"0", 0},
        {"3300", 3300},
        {"+12", 12},
        {"-1", -1},
        {"  42\t", 42},
        {"007", 7},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"1.0", std::nullopt},
        {"1.", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"+", std::nullopt},
        {"- 1", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(measure::parse_integer(c.text), c.value) << "'" << c.text << "'";
    }
}

// The two ends of the range differ: 1e-400 is too small for a double and becomes 0.0, while 1e400
// is too large and is refused. A digit is needed on at least one side of the point, and after an
// "e".
TEST(ParseDecimal, FiniteNumbersWithOptionalFractionAndExponent) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"100", 100.0},
        {" 0.1 ", 0.1},
        {"-2.5", -2.5},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"2.5e+2", 250.0},
        {"1e-400", 0.0},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"infinity", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1_000", std::nullopt},
        {"1 0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(measure::parse_decimal(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(ParseDecimal, NegativeUnderflowKeepsItsSign) {
    const auto value = measure::parse_decimal("-1e-400");
    ASSERT_TRUE(value.has_value());
    // -0.0 compares equal to 0.0, so the table's EXPECT_EQ could not see a lost sign; signbit can.
    EXPECT_TRUE(*value == 0.0 && std::signbit(*value));
}

// A choice becomes its index as a double: "U_0-U_1" is third, hence 2.0. It also begins with
// "U_0", so matching by prefix would give 0.
TEST(ParseField, ChoicesMatchTheirTextExactly) {
    static constexpr std::string_view sources[] = {"U_0", "U_1", "U_0-U_1"};
    const measure::FieldInfo field{measure::Key::X, "X axis", measure::FieldKind::Choice, "x", sources, 0};
    EXPECT_EQ(measure::parse_field(field, "U_0-U_1"), 2.0);
    EXPECT_EQ(measure::parse_field(field, "U_2"), std::nullopt);
}

} // namespace
