#include "vpu/text_replace.h"

namespace vpu {

static std::string ReplacePlain(const std::string& text, const std::string& pattern, const std::string& with)
{
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(pattern, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += with;
        pos = hit + pattern.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return text;
    std::string src = text;
    if (replacement.find(pattern) != std::string::npos && src.find(replacement) != std::string::npos)
        src = ReplacePlain(src, replacement, pattern);
    return ReplacePlain(src, pattern, replacement);
}

}  // namespace vpu
