#pragma once

// JSON as the record reader needs it, without a tree: the document is checked once from end to
// end, then read where the reader looks, each value a view of its own bytes. Nothing is copied
// but what the reader takes, so a record costs its numbers and strings, not a node for every
// value, and members nobody asks for cost nothing at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace record::json {

enum class Kind { Object, Array, String, Number, True, False, Null };

// One value of a checked document: its kind and its bytes, from its first character to its last.
struct Value {
    Kind kind;
    std::string_view text;
};

// Checks `bytes` as one JSON document (RFC 8259; arrays and objects nested at most 64 deep) and
// returns it. ReadError "not a valid record: <what> at byte <offset>", with "(the file is
// truncated)" after it when the document stops before it is complete.
Value parse(std::string_view bytes);

// What a value is, in words: "an object", "an array", "a string", "a number", "true", ...
const char* kind_name(Kind kind);

// The elements of a checked array, one by one.
class Elements {
public:
    explicit Elements(Value array);
    // The next element; false after the last.
    bool next(Value& element);

private:
    std::string_view rest_;
};

// How many elements a checked array has.
std::size_t size(Value array);

// The members of a checked object, one by one, in the order written.
class Members {
public:
    explicit Members(Value object);
    // The next member's name (a string value) and value; false after the last.
    bool next(Value& name, Value& value);

private:
    std::string_view rest_;
};

// The text of a string value, escapes undone (a lone surrogate becomes U+FFFD).
std::string text(Value string);
// Whether a string value says `name`.
bool equals(Value string, std::string_view name);
// The double a number value is closest to (zero for one too small for a double); empty when it
// is too large for one.
std::optional<double> number(Value number);

// Writing: a JSON string of valid UTF-8, whatever the bytes were (a name in another encoding keeps
// its bytes, escaped, so the file can be read back), and a list of whole numbers "[1, 2, 3]".
std::string quoted(std::string_view bytes);
std::string integers(const std::vector<int>& values);

} // namespace record::json
