#include "vpu/msi_product_code.h"

#include <cctype>

namespace vpu {

bool PackMsiProductCode(const std::string& code, std::string& packed)
{
    // Offsets of the digit groups inside the braces, and whether each is reversed whole
    // (the first three) or pair by pair.
    static const struct { int at, length; bool whole; } kGroups[] = {
        {1, 8, true}, {10, 4, true}, {15, 4, true}, {20, 4, false}, {25, 12, false}};
    packed.clear();
    if (code.size() != 38 || code[0] != '{' || code[37] != '}' || code[9] != '-' || code[14] != '-' ||
        code[19] != '-' || code[24] != '-')
        return false;
    std::string out;
    for (const auto& g : kGroups) {
        std::string digits = code.substr(g.at, g.length);
        for (char& c : digits) {
            if (!isxdigit((unsigned char)c))
                return false;
            c = (char)toupper((unsigned char)c);
        }
        if (g.whole) {
            out.append(digits.rbegin(), digits.rend());
        } else {
            for (size_t i = 0; i < digits.size(); i += 2) {
                out += digits[i + 1];
                out += digits[i];
            }
        }
    }
    packed = out;
    return true;
}

}  // namespace vpu
