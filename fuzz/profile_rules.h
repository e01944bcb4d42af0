#pragma once
// The system's reading of a profile file, for host harnesses of code that reads through
// it: groups in "[...]", "key=value" lines, names compared without regard to case,
// blanks around names and values left out, one pair of matching quotes taken off a
// value, values cut at 259 characters, numbers read as the system's integer parser does
// (sign, "0x"/"0o"/"0b" prefix, digits up to the first other character, wrapping).
#include <strings.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vpu/server_definition.h"

namespace fuzzing {

class ProfileRules : public vpu::ProfileSource {
public:
    explicit ProfileRules(const std::string& text)
    {
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = Trim(text.substr(pos, end - pos));
            pos = end + 1;
            if (line.empty())
                continue;
            if (line[0] == '[') {
                size_t close = line.rfind(']');
                groups_.push_back(Group{Trim(line.substr(1, close == std::string::npos || close == 0 ? std::string::npos
                                                                                                     : close - 1)),
                                        {}});
                continue;
            }
            if (groups_.empty())
                groups_.push_back(Group{"", {}});
            size_t eq = line.find('=');
            std::string key = Trim(line.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
            groups_.back().keys.push_back(std::make_pair(key, value));
        }
    }

    std::string Text(const char* group, const char* key) override
    {
        std::string v;
        if (!Find(group, key, v))
            return std::string();
        if (v.size() > 1 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
            v = v.substr(1, v.size() - 2);
        return v.substr(0, 259);
    }

    int Int(const char* group, const char* key, int fallback) override
    {
        std::string v = Text(group, key).substr(0, 29);
        if (v.empty())
            return fallback;
        size_t i = 0;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
            i++;
        bool negative = false;
        if (i < v.size() && (v[i] == '+' || v[i] == '-'))
            negative = v[i++] == '-';
        unsigned base = 10;
        if (i + 1 < v.size() && v[i] == '0') {
            char p = (char)(v[i + 1] | 0x20);
            base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
            if (base != 10)
                i += 2;
        }
        uint32_t n = 0;
        for (; i < v.size(); i++) {
            char c = v[i];
            unsigned d = c >= '0' && c <= '9' ? (unsigned)(c - '0')
                         : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (unsigned)((c | 0x20) - 'a' + 10)
                                                                  : 99;
            if (d >= base)
                break;
            n = n * base + d;
        }
        return (int)(negative ? 0u - n : n);
    }

    std::vector<std::string> GroupNames() override
    {
        std::vector<std::string> names;
        for (const Group& g : groups_)
            if (!g.name.empty())
                names.push_back(g.name);
        return names;
    }

private:
    struct Group {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };

    static std::string Trim(const std::string& s)
    {
        size_t a = s.find_first_not_of(" \t\r");
        if (a == std::string::npos)
            return std::string();
        return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
    }

    bool Find(const char* group, const char* key, std::string& value) const
    {
        for (const Group& g : groups_) {
            if (strcasecmp(g.name.c_str(), group) != 0)
                continue;
            for (const auto& kv : g.keys)
                if (strcasecmp(kv.first.c_str(), key) == 0) {
                    value = kv.second;
                    return true;
                }
        }
        return false;
    }

    std::vector<Group> groups_;
};

}  // namespace fuzzing
