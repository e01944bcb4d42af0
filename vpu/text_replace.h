#pragma once
// Replacing every occurrence of a pattern in a text.
#include <string>
#include <vector>

namespace vpu {

// Replaces every occurrence of pattern, left to right, without scanning inserted text
// again. When the replacement contains the pattern (as "\r\n" contains "\n"), the
// replacement's existing occurrences are first turned back into the pattern, so that
// no doubled forms arise. An empty pattern leaves the text as it is.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

// A text in which several patterns are replaced one after the other, each by the rule of
// ReplaceAll, over the pieces of the given text only: what one replacement puts in is
// never scanned by a later one, and no match is made across an inserted piece.
class MacroText {
public:
    explicit MacroText(const std::string& text);
    // True when the pattern occurs in a piece of the given text.
    bool Has(const std::string& pattern) const;
    void Replace(const std::string& pattern, const std::string& replacement);
    std::string Text() const;

private:
    struct Piece {
        std::string text;
        bool inserted;
    };
    std::vector<Piece> pieces_;
};

// Fills the "%s" of a resource text with the arguments in order ("%%" gives "%"); other
// conversions stay as they are, and a "%s" past the last argument becomes empty.
std::string FillStringArguments(const std::string& format, const std::vector<std::string>& args);

}  // namespace vpu
