#include "tools/vputool/args.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "tools/vputool/file_util.h"

namespace vputool {

bool Args::Parse(int argc, char** argv, const std::set<std::string>& valueOptions,
                 const std::set<std::string>& flags)
{
    bool optionsDone = false;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (optionsDone || a.size() < 3 || a.compare(0, 2, "--") != 0) {
            if (a == "--") {
                optionsDone = true;
                continue;
            }
            positional_.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (valueOptions.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= argc)
                    return Fail("option --" + name + " needs a value");
                value = argv[++i];
            }
            values_[name] = value;
            all_[name].push_back(value);
        } else if (flags.count(name) && !inlineValue) {
            flags_.insert(name);
        } else {
            return Fail("unknown option --" + name + " (see --help)");
        }
    }
    return true;
}

std::string Args::Value(const std::string& name, const std::string& fallback) const
{
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

bool ParseI64(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = strtoll(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == 0;
}

bool ParseU32(const std::string& text, uint32_t& value)
{
    long long v;
    if (text.empty() || text[0] == '-' || !ParseI64(text, v) || v < 0 || v > 0xFFFFFFFFLL)
        return false;
    value = (uint32_t)v;
    return true;
}

}  // namespace vputool
