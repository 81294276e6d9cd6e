/*
 * Checks whether typed text may name a part and splits a numbering pattern around its {n}.
 * Session::insert calls id_problem before pattern_of, so a pattern split there holds {n} just
 * once.
 */
#include "session/part_id.h"

#include "files/text.h"

namespace session {

namespace {
constexpr std::string_view NUMBER = "{n}";
}

std::optional<std::string> id_problem(std::string_view id) {
    if (id.empty()) {
        return "a part's ID is empty";
    }
    if (id.size() > LONGEST_PART_ID) {
        return "a part's ID has more than " + std::to_string(LONGEST_PART_ID) + " bytes";
    }
    // The ID passes when files::printable gives it back unchanged.
    if (files::printable(id) != id) {
        return "a part's ID holds a control character or a byte that is not UTF-8";
    }
    const std::size_t first = id.find(NUMBER);
    if (first != std::string_view::npos && id.find(NUMBER, first + 1) != std::string_view::npos) {
        return "a part's ID holds {n} more than once";
    }
    return std::nullopt;
}

std::optional<PartPattern> pattern_of(std::string_view id) {
    const std::size_t at = id.find(NUMBER);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // "Q{n}-a" gives prefix "Q" and suffix "-a", and name(7) then makes "Q7-a".
    return PartPattern{std::string(id.substr(0, at)), std::string(id.substr(at + NUMBER.size()))};
}

} // namespace session
