#include <gtest/gtest.h>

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
