#pragma once

// Command-line options: "--name value", "--name=value" and bare flags.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that does not convert or breaks a range rule.
class InvalidInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument as a message echoes it: control characters escaped ("\x1b"), and a long one cut to
// its first 80 characters and "...", so a mistyped list of thousands of values reads as one line.
std::string shown(std::string_view argument);

class Options {
public:
    // `flags` take no value; every other known option takes one. UsageError for anything else.
    Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
            const std::set<std::string>& flags);

    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    // The value given last.
    std::optional<std::string> value(const std::string& name) const;
    // Every value given, in order: for an option that may be repeated.
    std::vector<std::string> values(const std::string& name) const;

private:
    std::map<std::string, std::vector<std::string>> values_;
    std::set<std::string> flags_;
};

} // namespace cli
