/*
 * Sorts a command's arguments into bare flags and options with values, checking each name against
 * the two sets the caller passes in. The constructor does all the parsing and throws UsageError at
 * the first argument it cannot place; value() and values() only look up what it stored. User text
 * goes through shown() before it enters a message.
 */
#include "cli/options.h"

#include "files/text.h"

namespace cli {

std::string shown(std::string_view argument) {
    constexpr std::size_t LONGEST = 80;
    if (argument.size() <= LONGEST) {
        return files::printable(argument);
    }
    // Cut where a character starts, not inside one.
    std::size_t cut = LONGEST;
    // UTF-8 continuation bytes have 10 as their top bits, and argument[cut] is the first byte
    // dropped. With a two-byte character at 79 and 80, cut moves back to 79 and the whole
    // character goes.
    while (cut > 0 && (static_cast<unsigned char>(argument[cut]) & 0xc0) == 0x80) {
        --cut;
    }
    return files::printable(argument.substr(0, cut)) + "...";
}

Options::Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            throw UsageError("unexpected argument '" + shown(arg) + "'");
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inline_value;
        // Only the first '=' splits, so "--a=b=c" gives the value "b=c", and "--a=" gives an empty
        // value, not a missing one.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (flags.count(name) != 0) {
            if (inline_value) {
                throw UsageError("--" + shown(name) + " takes no value");
            }
            flags_.insert(name);
        } else if (valued.count(name) != 0) {
            if (!inline_value && i + 1 >= args.size()) {
                throw UsageError("--" + shown(name) + " needs a value");
            }
            // The next argument is taken as it stands, even if it begins with "--", and ++i keeps
            // the loop from reading it again as an option.
            values_[name].push_back(inline_value ? *inline_value : args[++i]);
        } else {
            throw UsageError("unknown option --" + shown(name));
        }
    }
}

std::optional<std::string> Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    // A name enters the map only together with a value, so back() has an element to return.
    return it->second.back();
}

std::vector<std::string> Options::values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

} // namespace cli
