#include <windows.h>

#include <gtest/gtest.h>

#include "config_test_fixture.h"
#include "orlin/config/registry.h"

namespace reg = orlin::reg;

namespace {

const char* const kKey = "Software\\OrlinConfigTest\\Primitives";

struct RegistryTest : ::testing::Test {
    void SetUp() override { reg::DeleteTree(HKEY_CURRENT_USER, "Software\\OrlinConfigTest"); }
    void TearDown() override { reg::DeleteTree(HKEY_CURRENT_USER, "Software\\OrlinConfigTest"); }
    vpu::SetupLog log;
};

}  // namespace

TEST_F(RegistryTest, WritesCreateTheKeyAndReadBackWithTheirLogLines)
{
    ASSERT_FALSE(reg::Exists(HKEY_CURRENT_USER, kKey));
    ASSERT_TRUE(reg::WriteText(log, HKEY_CURRENT_USER, kKey, "Folder", "C:\\x y"));
    ASSERT_TRUE(reg::WriteDword(log, HKEY_CURRENT_USER, kKey, "Version", 3));
    ASSERT_TRUE(reg::WriteText(log, HKEY_CURRENT_USER, kKey, "Quiet", "q", false));
    EXPECT_TRUE(LogHasLine(log, std::string("Set registry: ") + kKey + "\\Folder=C:\\x y"));
    EXPECT_TRUE(LogHasLine(log, std::string("Set registry: ") + kKey + "\\Version=3"));
    EXPECT_FALSE(LogHasText(log, "Quiet"));
    EXPECT_TRUE(reg::Exists(HKEY_CURRENT_USER, kKey, "Folder"));
    EXPECT_FALSE(reg::Exists(HKEY_CURRENT_USER, kKey, "Missing"));

    std::string text;
    uint32_t v = 0;
    EXPECT_TRUE(reg::ReadText(log, HKEY_CURRENT_USER, kKey, "Folder", text, true));
    EXPECT_EQ("C:\\x y", text);
    EXPECT_TRUE(reg::ReadDword(log, HKEY_CURRENT_USER, kKey, "Version", v, true));
    EXPECT_EQ(3u, v);
    EXPECT_TRUE(LogHasLine(log, std::string("Get registry: ") + kKey + "\\Folder=C:\\x y"));
    EXPECT_TRUE(LogHasLine(log, std::string("Get registry: ") + kKey + "\\Version=3"));
}

TEST_F(RegistryTest, FailedReadsKeepTheValueAndLogOnlyWhenAsked)
{
    reg::WriteText(log, HKEY_CURRENT_USER, kKey, "Text", "abc", false);
    uint32_t v = 77;
    std::string s = "keep";
    const struct { const char* key; const char* name; bool dword; const char* line; } cases[] = {
        {"Software\\OrlinConfigTest\\None", "X", true, "Cannot get reg. key:Software\\OrlinConfigTest\\None, error code:0x00000002"},
        {kKey, "Missing", false, "Cannot get reg. key:Software\\OrlinConfigTest\\Primitives\\Missing, error code:0x00000002"},
        {kKey, "Text", true, "Cannot get reg. key:Software\\OrlinConfigTest\\Primitives\\Text"},
    };
    for (const auto& c : cases) {
        vpu::SetupLog quiet, loud;
        bool ok = c.dword ? reg::ReadDword(quiet, HKEY_CURRENT_USER, c.key, c.name, v, false)
                          : reg::ReadText(quiet, HKEY_CURRENT_USER, c.key, c.name, s, false);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_TRUE(quiet.Entries().empty()) << c.line;
        ok = c.dword ? reg::ReadDword(loud, HKEY_CURRENT_USER, c.key, c.name, v, true)
                     : reg::ReadText(loud, HKEY_CURRENT_USER, c.key, c.name, s, true);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(LogHasLine(loud, c.line)) << c.line;
    }
    EXPECT_EQ(77u, v);
    EXPECT_EQ("keep", s);
}

TEST_F(RegistryTest, DeleteTreeAndDeleteValue)
{
    reg::WriteText(log, HKEY_CURRENT_USER, std::string(kKey) + "\\a\\b\\c", "v", "1");
    reg::WriteText(log, HKEY_CURRENT_USER, std::string(kKey) + "\\d", "v", "1");
    reg::WriteText(log, HKEY_CURRENT_USER, kKey, "v", "1");
    EXPECT_TRUE(reg::DeleteValue(HKEY_CURRENT_USER, kKey, "v"));
    EXPECT_FALSE(reg::Exists(HKEY_CURRENT_USER, kKey, "v"));
    EXPECT_TRUE(reg::DeleteValue(HKEY_CURRENT_USER, kKey, "v")) << "a missing value is no error";
    EXPECT_TRUE(reg::DeleteValue(HKEY_CURRENT_USER, "Software\\OrlinConfigTest\\None", "v"));
    reg::DeleteTree(HKEY_CURRENT_USER, "");
    reg::DeleteTree(HKEY_CURRENT_USER, kKey);
    EXPECT_FALSE(reg::Exists(HKEY_CURRENT_USER, kKey));
    EXPECT_TRUE(reg::Exists(HKEY_CURRENT_USER, "Software\\OrlinConfigTest"));
}
