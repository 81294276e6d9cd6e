#pragma once

// A part's ID as typed: a name ("Q7", "BC547-03"), or a pattern ("Q{n}") that numbers the parts
// one after the other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace session {

// The longest ID a part may have, in bytes.
inline constexpr std::size_t LONGEST_PART_ID = 200;

struct PartPattern {
    std::string prefix, suffix; // around "{n}"
    std::string name(std::int64_t n) const { return prefix + std::to_string(n) + suffix; }
};

// Why `id` cannot be a part's ID (empty, too long, not UTF-8, control characters, "{n}" twice);
// empty when it can.
std::optional<std::string> id_problem(std::string_view id);

// The pattern `id` holds, or empty for a name.
std::optional<PartPattern> pattern_of(std::string_view id);

} // namespace session
