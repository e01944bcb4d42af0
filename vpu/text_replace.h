#pragma once
// Replacing every occurrence of a pattern in a text.
#include <string>

namespace vpu {

// Replaces every occurrence of pattern, left to right, without scanning inserted text
// again. When the replacement contains the pattern (as "\r\n" contains "\n"), the
// replacement's existing occurrences are first turned back into the pattern, so that
// no doubled forms arise. An empty pattern leaves the text as it is.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace vpu
