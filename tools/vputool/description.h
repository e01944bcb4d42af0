#pragma once
// The tool's description files: one statement a line, words separated by blanks, a '#' that
// begins a word starts a comment, numbers decimal or 0x-hexadecimal, "key=value" words for
// optional settings.
// File names are taken relative to the description's folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vputool {

struct Statement {
    int line = 0;
    std::vector<std::string> words;          // words[0] is the keyword
    std::map<std::string, std::string> opts; // key=value words (not in words)
};

class Description {
public:
    bool Load(const std::string& path);
    const std::vector<Statement>& Statements() const { return statements_; }
    // Folder-relative path of a file named in the description.
    std::string PathOf(const std::string& name) const;
    // Prints "DESC:LINE: message" and returns false.
    bool Error(const Statement& s, const std::string& message) const;
    // Parses words[index] (or an option) as a number, reporting a clear error.
    bool Number(const Statement& s, size_t index, uint32_t& value) const;
    bool OptNumber(const Statement& s, const std::string& key, uint32_t& value) const;
    // A "forbid BUILD..." statement: one or more numbers, no options, appended to out.
    bool NumberList(const Statement& s, std::vector<uint32_t>& out) const;
    bool Hex(const Statement& s, const std::string& text, size_t bytes, std::vector<uint8_t>& out) const;
    bool Arity(const Statement& s, size_t min, size_t max) const;
    bool Opts(const Statement& s, std::initializer_list<const char*> allowed) const;

private:
    std::string path_, folder_;
    std::vector<Statement> statements_;
};

}  // namespace vputool
