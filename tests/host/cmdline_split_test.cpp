#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpu/cmdline.h"

TEST(CommandLine, Split)
{
    typedef std::vector<std::string> V;
    struct { const char* text; V args; } cases[] = {
        {"", V{}},
        {"   \t ", V{}},
        {"/lang \"cze\" \"C:\\Program Files\\X\"", V{"/lang", "cze", "C:\\Program Files\\X"}},
        {"ab\"cd ef", V{"ab\"cd", "ef"}},                 // quote inside a plain argument
        {"/a \"open to the end", V{"/a", "open to the end"}},  // no closing quote
        {"\"\" x", V{"", "x"}},                           // empty quoted argument
        {"\"a\"b", V{"a", "b"}},                          // a quoted argument ends at its quote
        {"  /v\t/uninstall\r\n", V{"/v", "/uninstall"}},
        {"a\\\"b", V{"a\\\"b"}},                          // no escape character
        {"\"", V{""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.args, vpu::SplitCommandLine(c.text)) << c.text;
}

TEST(CommandLine, ReadSwitch)
{
    struct { const char* arg; bool sw; const char* name; } cases[] = {
        {"-SILENT", true, "/silent"}, {"/VerySilent", true, "/verysilent"}, {"/", true, "/"},
        {"-", true, "/"}, {"word", false, ""}, {"", false, ""}, {"C:\\x", false, ""},
        {"/a-b", true, "/a-b"},
    };
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(c.sw, vpu::ReadSwitch(c.arg, &name)) << c.arg;
        if (c.sw) {
            EXPECT_EQ(c.name, name);
        }
    }
}

TEST(CommandLine, LanguageCodes)
{
    struct { const char* value; uint16_t id; } cases[] = {
        {"cze", 0x0405}, {"ENG", 0x0409}, {"Svk", 0x041B}, {"srb", 0x081A}, {"kor", 0x0412},
        {"41b", 0x041B}, {"0x0407", 0x0407}, {"12345", 0x2345}, {"xyz", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id, vpu::LanguageFromCode(c.value)) << c.value;
}

TEST(CommandLine, DecimalLow32)
{
    struct { const char* value; uint32_t n; } cases[] = {
        {"123456", 123456}, {"4294967297", 1}, {"abc", 0}, {"", 0}, {"-1", 0xFFFFFFFFu}, {"77x", 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.n, vpu::ReadDecimalLow32(c.value)) << c.value;
}
