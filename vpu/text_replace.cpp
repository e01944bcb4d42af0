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

MacroText::MacroText(const std::string& text) { pieces_.push_back(Piece{text, false}); }

bool MacroText::Has(const std::string& pattern) const
{
    if (pattern.empty())
        return false;
    for (const Piece& p : pieces_)
        if (!p.inserted && p.text.find(pattern) != std::string::npos)
            return true;
    return false;
}

void MacroText::Replace(const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return;
    const bool turnBack = replacement.find(pattern) != std::string::npos;
    std::vector<Piece> out;
    for (const Piece& p : pieces_) {
        if (p.inserted) {
            out.push_back(p);
            continue;
        }
        std::string src = p.text;
        if (turnBack && src.find(replacement) != std::string::npos)
            src = ReplacePlain(src, replacement, pattern);
        size_t pos = 0;
        for (;;) {
            size_t hit = src.find(pattern, pos);
            if (hit == std::string::npos)
                break;
            out.push_back(Piece{src.substr(pos, hit - pos), false});
            out.push_back(Piece{replacement, true});
            pos = hit + pattern.size();
        }
        out.push_back(Piece{src.substr(pos), false});
    }
    pieces_.swap(out);
}

std::string MacroText::Text() const
{
    std::string t;
    for (const Piece& p : pieces_)
        t += p.text;
    return t;
}

std::string FillStringArguments(const std::string& format, const std::vector<std::string>& args)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next < args.size()) out += args[next++];
            i++;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i++;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace vpu
