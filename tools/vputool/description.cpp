/*
 * Turns a description file into a list of statements and gives callers the checks to run on each
 * one. Load splits each line into plain words and key=value options and stores them with their
 * line number. The checking methods take such a statement, leave it unchanged, and report trouble
 * through Error, whose false they pass straight on. The path and folder that Load records are what
 * Error and PathOf work from, so Load comes first.
 */
#include "tools/vputool/description.h"
#include "vpu/hex.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "tools/vputool/args.h"
#include "tools/vputool/file_util.h"

namespace vputool {

bool Description::Load(const std::string& path)
{
    path_ = path;
    folder_ = FolderOf(path);
    statements_.clear();
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data))
        return false;
    std::string text(data.begin(), data.end());
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        // A comment starts at a '#' that begins a word; one inside a word (a URL's
        // fragment) is part of it.
        for (size_t i = 0; i < line.size(); i++)
            if (line[i] == '#' && (i == 0 || isspace((unsigned char)line[i - 1]))) {
                line.erase(i);
                break;
            }
        std::istringstream words(line);
        Statement s;
        s.line = number;
        std::string w;
        // The first word stays whole even with a '=' in it, and so does a later word that begins
        // with '='. Others split at their first '=': in "file a=b=c" the keyword is "file" and
        // option "a" holds "b=c". A repeated key keeps its last value.
        while (words >> w) {
            size_t eq = w.find('=');
            if (!s.words.empty() && eq != std::string::npos && eq > 0)
                s.opts[w.substr(0, eq)] = w.substr(eq + 1);
            else
                s.words.push_back(w);
        }
        if (!s.words.empty())
            statements_.push_back(s);
        else if (!s.opts.empty())
            return Error(s, "a statement must start with a keyword");
    }
    return true;
}

std::string Description::PathOf(const std::string& name) const
{
    return JoinPath(folder_, name);
}

bool Description::Error(const Statement& s, const std::string& message) const
{
    fprintf(stderr, "vputool: %s:%d: %s\n", path_.c_str(), s.line, message.c_str());
    return false;
}

// index counts the keyword as 0, so the first value is index 1.
bool Description::Number(const Statement& s, size_t index, uint32_t& value) const
{
    if (index >= s.words.size())
        return Error(s, "'" + s.words[0] + "' needs more values");
    if (!ParseU32(s.words[index], value))
        return Error(s, "'" + s.words[index] + "' is not a 32-bit number");
    return true;
}

// Numbers read before a bad one stay in out when this returns false.
bool Description::NumberList(const Statement& s, std::vector<uint32_t>& out) const
{
    if (!Arity(s, 1, 1000) || !Opts(s, {}))
        return false;
    for (size_t i = 1; i < s.words.size(); i++) {
        uint32_t v;
        if (!Number(s, i, v))
            return false;
        out.push_back(v);
    }
    return true;
}

// An absent option succeeds and leaves value alone, so the caller puts the default there
// beforehand.
bool Description::OptNumber(const Statement& s, const std::string& key, uint32_t& value) const
{
    auto it = s.opts.find(key);
    if (it == s.opts.end())
        return true;
    if (!ParseU32(it->second, value))
        return Error(s, key + "=" + it->second + " is not a 32-bit number");
    return true;
}

// bytes is the exact length wanted; 0 accepts any even number of digits, none included.
bool Description::Hex(const Statement& s, const std::string& text, size_t bytes, std::vector<uint8_t>& out) const
{
    out.clear();
    if (text.size() % 2 != 0 || (bytes && text.size() != bytes * 2))
        return Error(s, bytes ? "expected " + std::to_string(bytes * 2) + " hexadecimal digits"
                              : std::string("expected pairs of hexadecimal digits"));
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = vpu::HexDigitValue((unsigned char)text[i]), lo = vpu::HexDigitValue((unsigned char)text[i + 1]);
        if (hi < 0 || lo < 0)
            return Error(s, "'" + text + "' is not hexadecimal");
        // "1F" gives 1 * 16 + 15 = 31.
        out.push_back((uint8_t)(hi * 16 + lo));
    }
    return true;
}

bool Description::Arity(const Statement& s, size_t min, size_t max) const
{
    // The keyword is not counted, so "forbid 5 6" has 2 values. The subtraction needs at least one
    // word, which holds for every statement Load stores.
    size_t n = s.words.size() - 1;
    if (n < min || n > max)
        return Error(s, "'" + s.words[0] + "' takes " +
                            (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
                            " values, not " + std::to_string(n));
    return true;
}

// An empty list refuses every option, which is how NumberList uses it.
bool Description::Opts(const Statement& s, std::initializer_list<const char*> allowed) const
{
    for (const auto& kv : s.opts) {
        bool ok = false;
        for (const char* a : allowed)
            ok = ok || kv.first == a;
        if (!ok)
            return Error(s, "unknown setting '" + kv.first + "' for '" + s.words[0] + "'");
    }
    return true;
}

}  // namespace vputool
