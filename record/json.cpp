/*
 * Checks a JSON text once with a recursive descent, then reads it through views, building no tree.
 * parse() runs Checker over all the bytes and throws at the first fault. Elements and Members then
 * cut one value after another off the front of what is left, using take() and end_of(). Those two
 * test neither syntax nor, inside strings and brackets, the end of the text, so they may only be
 * given what parse() accepted. text(), equals() and number() decode a single value when asked, and
 * quoted() and integers() write. Each Value points into the caller's bytes, which must outlive it.
 */
#include "record/json.h"

#include "files/errors.h"
#include "files/numbers.h"
#include "files/text.h"

#include <cstdint>
#include <string>

namespace record::json {
namespace {

// Bounds the recursion of value(), object() and array(). The outermost bracket counts as 1, so 64
// nested arrays pass and the 65th is refused.
constexpr int MAX_DEPTH = 64;

// The checker and the walkers share this test, so they agree on where a value ends.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for anything else, which Checker::string() tests for. hex4() does not, and relies on
// that check.
int hex_digit(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Looks at one character only. Number as the default holds only for checked text, where '-' and
// the digits are the only starts left.
Kind kind_of(char first) {
    switch (first) {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
        return Kind::True;
    case 'f':
        return Kind::False;
    case 'n':
        return Kind::Null;
    default:
        return Kind::Number;
    }
}

// The one pass that checks the whole document. Recursive, at most MAX_DEPTH deep.
class Checker {
public:
    explicit Checker(std::string_view bytes)
        : s_(bytes) {}

    // On empty input value() throws, so s_[start] is read only when a value is there. Spaces
    // around the value are left out of the result: " [1] " gives start 1, end 4 and the text
    // "[1]".
    Value document() {
        space();
        const std::size_t start = at_;
        value(0);
        const std::size_t end = at_;
        space();
        if (at_ < s_.size()) {
            fail("something follows the document");
        }
        return {kind_of(s_[start]), s_.substr(start, end - start)};
    }

private:
    // Reports at_ as it stands, so a caller moves it to the fault first. An at_ at the end is what
    // adds the remark on truncation.
    [[noreturn]] void fail(const std::string& what) const {
        throw files::ReadError("not a valid record: " + what + " at byte " + std::to_string(at_) +
                               (at_ >= s_.size() ? " (the file is truncated)" : ""));
    }
    [[noreturn]] void unexpected(const char* wanted) const {
        if (at_ >= s_.size()) {
            fail(std::string(wanted) + " is missing");
        }
        const char c = s_[at_];
        // A space or a control character would not show between quotes, so it is given by number:
        // a tab reads "byte 9".
        const bool plain = static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
        fail(std::string(wanted) + " was expected, not " +
             (plain ? "'" + std::string(1, c) + "'"
                    : "byte " + std::to_string(static_cast<unsigned char>(c))));
    }

    bool more() const { return at_ < s_.size(); }
    // The '\0' at the end matches no rule of the grammar, so callers can compare without asking
    // more() first. A NUL byte in the text looks the same here.
    char peek() const { return more() ? s_[at_] : '\0'; }
    void space() {
        while (more() && is_space(s_[at_])) {
            ++at_;
        }
    }
    void expect(char c, const char* wanted) {
        if (peek() != c) {
            unexpected(wanted);
        }
        ++at_;
    }

    // Expects at_ on the first character of the value, spaces already skipped. `depth` is the
    // number of brackets open around it.
    void value(int depth) {
        switch (peek()) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            if (peek() == '-' || is_digit(peek())) {
                return number();
            }
            unexpected("a value");
        }
    }

    // Depth is tested before the bracket is passed, so the error points at the bracket. After a
    // comma the loop wants a name again, which refuses {"a":1,}. Repeated names are let through;
    // the reader of the object decides between them.
    void object(int depth) {
        if (depth > MAX_DEPTH) {
            fail("objects and arrays nested more than " + std::to_string(MAX_DEPTH) + " deep");
        }
        ++at_;
        space();
        if (peek() == '}') {
            ++at_;
            return;
        }
        for (;;) {
            space();
            if (peek() != '"') {
                unexpected("a member's name");
            }
            string();
            space();
            expect(':', "':'");
            space();
            value(depth);
            space();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            expect('}', "',' or '}'");
            return;
        }
    }

    // Works as object() does. After a comma a value must follow, so [1,] fails on the ']'.
    void array(int depth) {
        if (depth > MAX_DEPTH) {
            fail("objects and arrays nested more than " + std::to_string(MAX_DEPTH) + " deep");
        }
        ++at_;
        space();
        if (peek() == ']') {
            ++at_;
            return;
        }
        for (;;) {
            space();
            value(depth);
            space();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            expect(']', "',' or ']'");
            return;
        }
    }

    // Starts on the opening quote and ends just past the closing one. Bytes from 0x80 up pass
    // without a check of their encoding.
    void string() {
        ++at_;
        for (;;) {
            if (!more()) {
                fail("a string is not closed");
            }
            // Where char is signed, a byte from 0x80 up would be negative and be taken for a
            // control character below.
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return;
            }
            if (c < 0x20) {
                fail("a control character inside a string");
            }
            if (c != '\\') {
                ++at_;
                continue;
            }
            ++at_;
            const char escaped = peek();
            if (escaped == 'u') {
                // at_ is on the 'u', so the digits are at at_ + 1 to at_ + 4, and the step of 5
                // afterwards passes the 'u' and all four.
                for (int i = 1; i <= 4; ++i) {
                    if (at_ + i >= s_.size()) {
                        at_ = s_.size();
                        fail("a string is not closed");
                    }
                    if (hex_digit(s_[at_ + i]) < 0) {
                        at_ += i;
                        fail("\\u is not followed by four hexadecimal digits");
                    }
                }
                at_ += 5;
            } else if (escaped != '\0' &&
                       std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
                ++at_;
            } else if (!more()) {
                // peek() gives '\0' both at the end and for a NUL byte; more() tells the unclosed
                // string from the unknown escape.
                fail("a string is not closed");
            } else {
                fail("an unknown escape in a string");
            }
        }
    }

    // A leading 0 stands alone: in 012 this stops after the 0, and the caller then refuses the 1
    // where it wants a separator. At least one digit must follow a '-', a '.' and an exponent.
    void number() {
        if (peek() == '-') {
            ++at_;
        }
        if (peek() == '0') {
            ++at_;
        } else if (is_digit(peek())) {
            digits();
        } else {
            unexpected("a digit");
        }
        if (peek() == '.') {
            ++at_;
            if (!is_digit(peek())) {
                unexpected("a digit");
            }
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') {
                ++at_;
            }
            if (!is_digit(peek())) {
                unexpected("a digit");
            }
            digits();
        }
    }
    void digits() {
        while (is_digit(peek())) {
            ++at_;
        }
    }

    // Does not look past the word: in "truex" the caller meets the x and refuses it.
    void literal(std::string_view word) {
        for (const char c : word) {
            if (peek() != c) {
                unexpected(("'" + std::string(word) + "'").c_str());
            }
            ++at_;
        }
    }

    std::string_view s_;
    // Offset of the next byte to check, from 0. It only moves forward.
    std::size_t at_ = 0;
};

// Where the checked value starting at `at` ends.
std::size_t end_of(std::string_view s, std::size_t at) {
    // Takes the index of an opening quote and returns the one after the closing quote. The
    // character after a backslash is jumped over, so \" does not end the string.
    const auto string_end = [&s](std::size_t i) {
        for (++i;; ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '"') {
                return i + 1;
            }
        }
    };
    const char first = s[at];
    if (first == '"') {
        return string_end(at);
    }
    if (first == '{' || first == '[') {
        // Both kinds of bracket share one count, since the checker has already matched them.
        // Strings are jumped over so that brackets in them do not count: in ["]",1] the string
        // ends before index 4, and the last bracket, at 6, brings the depth to 0 and returns 7.
        int depth = 0;
        for (std::size_t i = at;; ++i) {
            const char c = s[i];
            if (c == '"') {
                // One less, because the loop's own ++i follows.
                i = string_end(i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
    }
    // Numbers and words have no closing mark, so they run to a separator, a closing bracket, a
    // space or the end.
    std::size_t i = at;
    while (i < s.size() && s[i] != ',' && s[i] != ']' && s[i] != '}' && !is_space(s[i])) {
        ++i;
    }
    return i;
}

void skip_space(std::string_view& s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
}

// The value at the start of `s` (spaces skipped), taken off it with the separator after it.
Value take(std::string_view& s) {
    // `s` must hold a value. The comma and the spaces after it go too, so what is left is either
    // empty or starts with the next value, and next() need only test for empty: "1, 2" gives 1 and
    // leaves "2".
    skip_space(s);
    const std::size_t end = end_of(s, 0);
    const Value v{kind_of(s.front()), s.substr(0, end)};
    s.remove_prefix(end);
    skip_space(s);
    if (!s.empty() && s.front() == ',') {
        s.remove_prefix(1);
        skip_space(s);
    }
    return v;
}

// The inside of an array or object: between its brackets.
std::string_view inside(Value v) {
    return v.text.substr(1, v.text.size() - 2);
}

// Picks one to four bytes by the size of the code: 0xe9 becomes 0xc3 0xa9. Surrogates are not
// tested for here; text() replaces them first.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Needs four checked digits at the start of `s`; whatever follows them is ignored.
std::uint32_t hex4(std::string_view s) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        code = code * 16 + static_cast<std::uint32_t>(hex_digit(s[static_cast<std::size_t>(i)]));
    }
    return code;
}

} // namespace

Value parse(std::string_view bytes) {
    return Checker(bytes).document();
}

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Object:
        return "an object";
    case Kind::Array:
        return "an array";
    case Kind::String:
        return "a string";
    case Kind::Number:
        return "a number";
    case Kind::True:
        return "true";
    case Kind::False:
        return "false";
    case Kind::Null:
        return "null";
    }
    return "a value";
}

// The kind is not tested, so the caller makes sure of an array. Skipping spaces here makes "[ ]"
// start out empty, as "[]" does.
Elements::Elements(Value array)
    : rest_(inside(array)) {
    skip_space(rest_);
}

// Leaves `element` untouched when there are no more.
bool Elements::next(Value& element) {
    if (rest_.empty()) {
        return false;
    }
    element = take(rest_);
    return true;
}

// Walks the whole array at each call. A nested array counts as one element.
std::size_t size(Value array) {
    std::size_t count = 0;
    Elements elements(array);
    for (Value element; elements.next(element);) {
        ++count;
    }
    return count;
}

Members::Members(Value object)
    : rest_(inside(object)) {
    skip_space(rest_);
}

// `name` keeps its quotes and escapes, so it is read with text() or equals(). A name that occurs
// twice is given twice.
bool Members::next(Value& name, Value& value) {
    if (rest_.empty()) {
        return false;
    }
    const std::size_t end = end_of(rest_, 0);
    name = {Kind::String, rest_.substr(0, end)};
    rest_.remove_prefix(end);
    skip_space(rest_);
    rest_.remove_prefix(1); // ':'
    value = take(rest_);
    return true;
}

// Needs a checked string, quotes included. No escape decodes to more bytes than it is written
// with, so the reserved size is enough.
std::string text(Value string) {
    const std::string_view s = string.text.substr(1, string.text.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        const char escaped = s[++i];
        switch (escaped) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            // `i` is on the 'u'. Adding 4 leaves it on the last digit, and the loop steps past
            // that.
            std::uint32_t code = hex4(s.substr(i + 1));
            i += 4;
            if (code >= 0xd800 && code < 0xdc00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
                const std::uint32_t low = hex4(s.substr(i + 3));
                if (low >= 0xdc00 && low < 0xe000) {
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    i += 6;
                }
            }
            // A code still in the surrogate range has no partner, and UTF-8 has no form for it.
            append_utf8(out, code >= 0xd800 && code < 0xe000 ? 0xfffd : code);
            break;
        }
        default: // '"', '\\', '/'
            out += escaped;
        }
    }
    return out;
}

bool equals(Value string, std::string_view name) {
    const std::string_view raw = string.text.substr(1, string.text.size() - 2);
    // Without a backslash the raw bytes are the text, so the usual name is compared without
    // building a string.
    if (raw.find('\\') == std::string_view::npos) {
        return raw == name;
    }
    // Escaped: at most six bytes for each character it stands for.
    return raw.size() <= 6 * name.size() && text(string) == name;
}

// Does not look at the kind; callers test for Kind::Number first.
std::optional<double> number(Value number) {
    return files::read_decimal(number.text);
}

std::string quoted(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    const std::string text = files::utf8_escaped(bytes);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string integers(const std::vector<int>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(values[i]);
    }
    return out + "]";
}

} // namespace record::json
