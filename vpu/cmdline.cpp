#include "vpu/cmdline.h"
#include "vpu/text_case.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vpu {

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string> SplitCommandLine(const std::string& text)
{
    enum { Between, Quoted, Plain } state = Between;
    std::vector<std::string> args;
    std::string cur;
    for (char c : text) {
        switch (state) {
        case Between:
            if (IsBlank(c))
                break;
            if (c == '"') {
                state = Quoted;
            } else {
                state = Plain;
                cur += c;
            }
            break;
        case Quoted:
            if (c == '"') {
                args.push_back(cur);
                cur.clear();
                state = Between;
            } else {
                cur += c;
            }
            break;
        case Plain:
            if (IsBlank(c)) {
                args.push_back(cur);
                cur.clear();
                state = Between;
            } else {
                cur += c;
            }
            break;
        }
    }
    if (state != Between)
        args.push_back(cur);
    return args;
}

bool ReadSwitch(const std::string& arg, std::string* name)
{
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-'))
        return false;
    std::string s = arg;
    s[0] = '/';
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    *name = s;
    return true;
}

uint16_t LanguageFromCode(const std::string& value)
{
    static const struct { const char* code; uint16_t id; } table[] = {
        {"cze", 0x0405}, {"eng", 0x0409}, {"esp", 0x040A}, {"ger", 0x0407}, {"fre", 0x040C},
        {"ita", 0x0410}, {"pol", 0x0415}, {"dut", 0x0413}, {"por", 0x0416}, {"hun", 0x040E},
        {"jap", 0x0411}, {"svk", 0x041B}, {"rus", 0x0419}, {"kor", 0x0412}, {"srb", 0x081A},
    };
    for (const auto& e : table)
        if (EqualNoCase(value, e.code))
            return e.id;
    return (uint16_t)strtoul(value.c_str(), nullptr, 16);
}

uint32_t ReadDecimalLow32(const std::string& value)
{
    return (uint32_t)(uint64_t)strtoll(value.c_str(), nullptr, 10);
}

}  // namespace vpu
