#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "config_test_fixture.h"
#include "orlin/res/resource.h"
#include "win32/module.h"

namespace {

// One RT_STRING block (16 counted UTF-16 strings) with the given string at id % 16.
std::vector<WCHAR> Block(unsigned id, const wchar_t* text)
{
    std::vector<WCHAR> b;
    for (unsigned i = 0; i < 16; i++) {
        if (i == (id & 15)) {
            b.push_back((WCHAR)wcslen(text));
            for (const wchar_t* p = text; *p; p++) b.push_back(*p);
        } else {
            b.push_back(0);
        }
    }
    return b;
}

bool AddStrings(const std::string& path, unsigned id, WORD language, const wchar_t* text)
{
    HANDLE h = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!h) return false;
    std::vector<WCHAR> b = Block(id, text);
    BOOL ok = UpdateResourceA(h, (LPCSTR)RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1), language, &b[0],
                              (DWORD)(b.size() * sizeof(WCHAR)));
    return EndUpdateResourceA(h, !ok) && ok;
}

}  // namespace

TEST(ConfigStrings, LoadStringTakesTheRequestedLanguageOrTheRunsAndLeavesMissingStringsAlone)
{
    std::string dir = cfgtest::MakeScratch("strings");
    std::string module = dir + "\\strings.dll";
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    ASSERT_TRUE(CopyFileA(self, module.c_str(), FALSE));
    ASSERT_TRUE(AddStrings(module, 2418, 0x0409, L"<unknown>"));
    ASSERT_TRUE(AddStrings(module, 2418, 0x0405, L"<nezn\x00e1m\x00e1>"));
    win32::Module strings;
    ASSERT_TRUE(strings.Load(module, LOAD_LIBRARY_AS_DATAFILE));

    {
        cfgtest::ConfigRun run(dir);
        run.context.SetResourceModule(strings.Get());
        run.context.language = 0x0409;
        char buf[64];
        EXPECT_NE(0, run.context.LoadString(2418, buf, sizeof buf));
        EXPECT_STREQ("<unknown>", buf);
        EXPECT_EQ("<unknown>", run.context.String(IDS_UNKNOWN_VERSION));

        strcpy(buf, "unchanged");
        EXPECT_NE(0, run.context.LoadString(2418, buf, sizeof buf, 0x0407));
        EXPECT_STREQ("unchanged", buf) << "a missing language leaves the buffer";
        EXPECT_NE(0, run.context.LoadString(2419, buf, sizeof buf));
        EXPECT_STREQ("unchanged", buf) << "a missing string leaves the buffer";
        EXPECT_NE(0, run.context.LoadString(9999, buf, sizeof buf));
        EXPECT_STREQ("unchanged", buf);

        EXPECT_NE(0, run.context.LoadString(2418, buf, 4));
        EXPECT_STREQ("<un", buf) << "cut to the buffer";

        std::string czech = run.context.String(IDS_UNKNOWN_VERSION, 0x0405);
        EXPECT_EQ(9u, czech.size()) << "converted to one byte a character";
        EXPECT_EQ("<nezn", czech.substr(0, 5));
        run.context.language = 0x0405;
        EXPECT_EQ(czech, run.context.String(IDS_UNKNOWN_VERSION)) << "language 0 is the run's language";
        EXPECT_EQ("<unknown>", run.context.String(IDS_UNKNOWN_VERSION, 0x0409));
    }
    strings.Free();
    cfgtest::RemoveTree(dir);
}
