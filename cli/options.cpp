#include "cli/options.h"

namespace cli {

Options::Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            throw UsageError("unexpected argument '" + arg + "'");
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inline_value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (flags.count(name) != 0) {
            if (inline_value) {
                throw UsageError("--" + name + " takes no value");
            }
            flags_.insert(name);
        } else if (valued.count(name) != 0) {
            if (!inline_value && i + 1 >= args.size()) {
                throw UsageError("--" + name + " needs a value");
            }
            values_[name] = inline_value ? *inline_value : args[++i];
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
}

std::optional<std::string> Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace cli
