/*
 * Reads typed text into numbers and looks up form values and rules by key or by name. parse_field
 * picks the parser by the field's kind; both number parsers trim the text and check its whole
 * syntax before std::from_chars converts it, so partly numeric text is refused rather than cut
 * short. Names become keys through one table, STEMS, which the name-taking FormValues methods
 * share. Bad text comes back as an empty optional, whereas reading an unknown name or an unset
 * value throws.
 */
#include "measure/form.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace measure {
namespace {

std::string_view trim(std::string_view text) {
    // isspace is undefined for a negative char, hence the cast.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the run of digits at the start of `text`.
std::size_t digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) {
        ++n;
    }
    return n;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool is_decimal_syntax(std::string_view t) {
    // `i` counts the characters consumed, and the text is good only if that reaches its end. This
    // also refuses "inf" and "nan", which from_chars would accept.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    const std::size_t whole = digits(t.substr(i));
    i += whole;
    std::size_t fraction = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        fraction = digits(t.substr(i));
        i += fraction;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "+" do
    // not.
    if (whole == 0 && fraction == 0) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        const std::size_t exponent = digits(t.substr(i));
        if (exponent == 0) {
            return false;
        }
        i += exponent;
    }
    return i == t.size();
}

// Roughly log10 of a decimal's size: positive when it is at least 1. Only its sign is used, to
// tell overflow from underflow.
long long decimal_magnitude(std::string_view t) {
    // Expects text that passed is_decimal_syntax. "12.5e3" has its first nonzero digit 2 places
    // before the point, giving 2 + 3 = 5; "0.004" has two zeros after the point, giving -2.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        t.remove_prefix(1);
    }
    const std::size_t mark = t.find_first_of("eE");
    const std::string_view mantissa = t.substr(0, mark);
    long long exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view e = t.substr(mark + 1);
        const bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
            e.remove_prefix(1);
        }
        for (char c : e) {
            // The cap keeps an exponent of many digits from overflowing long long.
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    // Without a point find gives npos, and the end of the mantissa takes its place.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    // Zero has no leading digit to place and counts as small.
    if (first == std::string_view::npos) {
        return -1;
    }
    const long long position =
        first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
    return position + exponent;
}

} // namespace

std::optional<long long> parse_integer(std::string_view text) {
    text = trim(text);
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        body.remove_prefix(1);
    }
    // Refuses a lone sign and a second one, as in "+-5", and ensures that front() below has a
    // character to read.
    if (body.empty() || digits(body) != body.size()) {
        return std::nullopt;
    }
    // from_chars takes a '-' but not a '+'.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond the range of long long ends here as empty.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim(text);
    if (!is_decimal_syntax(text)) {
        return std::nullopt;
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from zero reads as zero; too large is not a finite number.
        if (decimal_magnitude(text) > 0) {
            return std::nullopt;
        }
        // The '-' is still in the text, as only a '+' was removed, so the zero keeps its sign.
        return text.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

namespace {

// The order must follow the enumerators of Key: stem uses a key's value as index here and
// key_named casts an index back. A name out of place would attach values to the wrong field.
constexpr std::array<std::string_view, KEY_COUNT> STEMS = {"resistor",
                                                           "start",
                                                           "stop",
                                                           "step",
                                                           "b_resistor",
                                                           "b_current",
                                                           "c_resistor",
                                                           "d_resistor",
                                                           "g_voltage",
                                                           "base_resistor",
                                                           "collector_resistor",
                                                           "dac2_voltage",
                                                           "X",
                                                           "Y",
                                                           "average",
                                                           "x_multiplier",
                                                           "y_multiplier",
                                                           "curves",
                                                           "b_current_step",
                                                           "g_voltage_step",
                                                           "dac2_voltage_step"};

// For callers that need the name to exist; key_named is the variant that returns empty.
Key key_of(std::string_view name) {
    if (const auto key = key_named(name)) {
        return *key;
    }
    throw std::invalid_argument("no form field named " + std::string(name));
}

} // namespace

std::string_view stem(Key key) {
    return STEMS[static_cast<std::size_t>(key)];
}

std::optional<Key> key_named(std::string_view name) {
    for (std::size_t i = 0; i < STEMS.size(); ++i) {
        if (STEMS[i] == name) {
            return static_cast<Key>(i);
        }
    }
    return std::nullopt;
}

double FormValues::operator[](Key key) const {
    const std::optional<double>& value = values_[index(key)];
    if (!value) {
        throw std::logic_error("the form holds no " + std::string(stem(key)));
    }
    return *value;
}

void FormValues::set(std::string_view name, double value) {
    set(key_of(name), value);
}

double FormValues::operator[](std::string_view name) const {
    return (*this)[key_of(name)];
}

// An unknown name gives false here, while operator[] throws std::invalid_argument for it.
bool FormValues::has(std::string_view name) const {
    const auto key = key_named(name);
    return key && has(*key);
}

// The order of the rules decides which one is reported. The pointer leads into the span's storage,
// so the rules must outlive its use.
const Rule* first_broken_rule(std::span<const Rule> rules, const FormValues& values) {
    for (const Rule& rule : rules) {
        if (!rule.holds(values)) {
            return &rule;
        }
    }
    return nullptr;
}

// Each kind ends as a double: a choice becomes its index, so the second of three is 1, and
// integers beyond 2^53 may be rounded.
std::optional<double> parse_field(const FieldInfo& field, std::string_view text) {
    switch (field.kind) {
    case FieldKind::Integer:
        if (auto value = parse_integer(text)) {
            return static_cast<double>(*value);
        }
        return std::nullopt;
    case FieldKind::Decimal:
        return parse_decimal(text);
    case FieldKind::Choice:
        for (std::size_t i = 0; i < field.choices.size(); ++i) {
            if (field.choices[i] == trim(text)) {
                return static_cast<double>(i);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string what_it_takes(const FieldInfo& field) {
    switch (field.kind) {
    case FieldKind::Integer:
        return "a whole number";
    case FieldKind::Decimal:
        return "a finite decimal number";
    case FieldKind::Choice: {
        std::string names;
        // The separator goes in front of each name but the first, as in "one of a, b".
        for (auto choice : field.choices) {
            names += (names.empty() ? "" : ", ") + std::string(choice);
        }
        return "one of " + names;
    }
    }
    return {};
}

} // namespace measure
