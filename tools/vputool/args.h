#pragma once
// Command-line arguments of one command: "--name value" options, "--flag" switches and
// the positional arguments in order.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vputool {

class Args {
public:
    // valueOptions take a value ("--key FILE" or "--key=FILE"); flags take none.
    // False (with a message printed) for an unknown option or a missing value.
    bool Parse(int argc, char** argv, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flags);

    bool Has(const std::string& name) const { return values_.count(name) || flags_.count(name); }
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    // Every value of an option given more than once, in order (Value gives the last).
    std::vector<std::string> Values(const std::string& name) const
    {
        auto it = all_.find(name);
        return it == all_.end() ? std::vector<std::string>() : it->second;
    }
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::vector<std::string>> all_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

// Parses a decimal or 0x-prefixed hexadecimal 32-bit number; false unless the whole text is one.
bool ParseU32(const std::string& text, uint32_t& value);
bool ParseI64(const std::string& text, long long& value);

}  // namespace vputool
