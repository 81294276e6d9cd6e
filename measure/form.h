#pragma once

// What a measurement's form holds: field kinds, the parsing of typed text, and range rules that
// say which field they are about. The window and the command line read the same fields the
// same way.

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

struct FieldInfo {
    std::string_view key;   // attribute stem in the window (start → start_label, start_in)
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
    void set(std::string_view key, double value) { values_[std::string(key)] = value; }
    double operator[](std::string_view key) const;
    int integer(std::string_view key) const { return static_cast<int>((*this)[key]); }
    bool has(std::string_view key) const { return values_.find(key) != values_.end(); }

private:
    std::map<std::string, double, std::less<>> values_;
};

// One range rule: `holds` must be true for the form to be valid. `field` names the field the
// rule is mainly about, so a message can point at it.
struct Rule {
    std::string_view field;
    std::string_view text; // "0 <= start <= 3300"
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
