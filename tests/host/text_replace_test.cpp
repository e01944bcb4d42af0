#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vpu/text_replace.h"

TEST(TextReplace, ReplaceAll)
{
    struct { const char* text; const char* pattern; const char* with; const char* out; } cases[] = {
        {"a\r\nb\nc", "\n", "\r\n", "a\r\nb\r\nc"},       // existing pairs are not doubled
        {"\n\n", "\n", "\r\n", "\r\n\r\n"},
        {"aXbX", "X", "XX", "aXXbXX"},                    // inserted text not scanned again
        {"%A%%A%", "%A%", "1", "11"},
        {"abc", "", "z", "abc"},                          // empty pattern
        {"abc", "b", "", "ac"},
        {"", "a", "b", ""},
        {"aaa", "aa", "b", "ba"},                         // left to right
        {"x%ROPATH%y", "%ROPATH%", "C:\\p", "xC:\\py"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, vpu::ReplaceAll(c.text, c.pattern, c.with)) << c.text;
}

// Macros replaced one after the other over the given text only.
TEST(TextReplace, MacroTextReplacesOnlyTheGivenText)
{
    using Steps = std::vector<std::pair<std::string, std::string>>;
    struct { const char* text; Steps steps; const char* out; } cases[] = {
        {"%A% %B%", {{"%A%", "%B%"}, {"%B%", "x"}}, "%B% x"},            // inserted text not scanned again
        {"%A%%A%", {{"%A%", "1"}}, "11"},
        {"a%A%b", {{"%A%", ""}, {"ab", "X"}}, "ab"},                      // no match across an insertion
        {"%A%", {{"%A%", "%A%%A%"}, {"%A%", "z"}}, "%A%%A%"},
        {"a\r\nb\n%A%", {{"\n", "\r\n"}, {"%A%", "\n"}}, "a\r\nb\r\n\n"},  // the pair rule per piece
        {"aaa", {{"aa", "b"}, {"a", "c"}}, "bc"},                         // left to right
        {"", {{"%A%", "x"}}, ""},
        {"abc", {{"", "z"}}, "abc"},
    };
    for (const auto& c : cases) {
        vpu::MacroText t(c.text);
        for (const auto& s : c.steps)
            t.Replace(s.first, s.second);
        EXPECT_EQ(c.out, t.Text()) << c.text;
    }

    vpu::MacroText t("x %A% %B%");
    EXPECT_TRUE(t.Has("%B%"));
    t.Replace("%A%", "%C%");
    EXPECT_FALSE(t.Has("%C%"));  // only in inserted text
    EXPECT_TRUE(t.Has("%B%"));
    EXPECT_FALSE(t.Has(""));
}

TEST(TextReplace, StringArgumentsFillTheirPlacesInOrder)
{
    const struct {
        const char* format;
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {"%s (%s -> %s)", {"Program", "3", "4"}, "Program (3 -> 4)"},
        {"100%% of %s", {"it"}, "100% of it"},
        {"%d stays, %s goes", {"x"}, "%d stays, x goes"},
        {"%s and %s", {"one"}, "one and "},  // past the last argument: empty
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, vpu::FillStringArguments(c.format, c.args)) << c.format;
}
