#pragma once

// What a measurement's form holds: field kinds, the parsing of typed text, and range rules that
// say which field they are about. The window and the command line read the same fields the
// same way.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace measure {

// Whole numbers: an optional sign and digits, blanks around ignored. Nothing else ("1.0", "0x10",
// "", "1e3"); empty when the text is not one or does not fit.
std::optional<long long> parse_integer(std::string_view text);

// Finite decimals: optional sign, digits with an optional fraction, an optional exponent, blanks
// around ignored. "inf", "nan", "1,5", "0x10", "" and anything that overflows are rejected.
std::optional<double> parse_decimal(std::string_view text);

enum class FieldKind { Integer, Decimal, Choice };

// Every field a form can have, named by its stem in the window (start: start_label, start_in).
// The same stem may mean different things on different screens (the beta screen's "start" is
// its base current); what it means is the measurement's field's.
enum class Key : std::uint8_t {
    resistor,
    start,
    stop,
    step,
    b_resistor,
    b_current,
    c_resistor,
    d_resistor,
    g_voltage,
    base_resistor,
    collector_resistor,
    dac2_voltage,
    X,
    Y,
    average,
    x_multiplier,
    y_multiplier,
    curves,
    b_current_step,
    g_voltage_step,
    dac2_voltage_step,
};
inline constexpr std::size_t KEY_COUNT = static_cast<std::size_t>(Key::dac2_voltage_step) + 1;

// The window's stem of a key: "b_resistor".
std::string_view stem(Key key);
// The key with this stem; empty for none.
std::optional<Key> key_named(std::string_view stem);

struct FieldInfo {
    Key key;                // what the form holds it under; the window's attribute stem
    std::string_view label; // text shown beside the entry
    FieldKind kind;
    std::string_view option;                     // command-line option, without the leading "--"
    std::span<const std::string_view> choices{}; // Choice fields only
    int default_choice = 0;                      // Choice fields only
    std::string_view default_text{};             // what a fresh screen shows; empty: nothing
};

// Converted form values by key. Integer fields hold whole numbers, Choice fields their index.
class FormValues {
public:
    void set(Key key, double value) { values_[index(key)] = value; }
    // std::logic_error for a value the form does not hold: a fault of the program.
    double operator[](Key key) const;
    int integer(Key key) const { return static_cast<int>((*this)[key]); }
    bool has(Key key) const { return values_[index(key)].has_value(); }

    // By the window's stem, where a stem is what there is (tests, the window's bindings);
    // std::invalid_argument for a stem that is no field's.
    void set(std::string_view stem, double value);
    double operator[](std::string_view stem) const;
    int integer(std::string_view stem) const { return static_cast<int>((*this)[stem]); }
    bool has(std::string_view stem) const;

private:
    static std::size_t index(Key key) { return static_cast<std::size_t>(key); }
    std::array<std::optional<double>, KEY_COUNT> values_{};
};

// One range rule: `holds` must be true for the form to be valid. `field` names the field the
// rule is mainly about, so a message can point at it; the text states it with the fields' public
// names.
struct Rule {
    Key field;
    std::string text; // "0 <= start <= 3300"
    std::function<bool(const FormValues&)> holds;
};

// The first rule that the values break, if any.
const Rule* first_broken_rule(std::span<const Rule> rules, const FormValues& values);

// Converts `text` by the field's kind; empty when it does not convert.
std::optional<double> parse_field(const FieldInfo& field, std::string_view text);

// What the field accepts, in the words both front ends explain a refused value with: "a whole
// number", "a finite decimal number", "one of U_0, U_1, ...".
std::string what_it_takes(const FieldInfo& field);

} // namespace measure
