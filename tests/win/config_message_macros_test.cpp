/*
 * Checks how message texts get their macros filled in, either from a MessageFacts record or from a
 * setup context. Facts supplies one complete record, and a test changes just the fields it is
 * about before expanding a text. Host look-up goes through the resolve function in the record, so
 * no network is needed.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "driver_fake_context.h"
#include "orlin/config/message_macros.h"

using namespace orlin;

namespace {

MessageFacts Facts()
{
    MessageFacts f;
    f.installFolder = "C:\\Inst";
    f.internetSource = true;
    f.host = "dl.example";
    f.port = 8080;
    f.path = "av/servers.def";
    f.httpStatus = 404;
    f.files = 3;
    f.bytes = 5120;
    f.serverCount = 4;
    f.oldVersion = 3;
    // One name resolves and any other gives an empty string, which stands for a failed look-up and
    // is shown as unknown.
    f.resolve = [](const std::string& h) { return h == "dl.example" ? std::string("10.1.2.3") : std::string(); };
    return f;
}

}  // namespace

TEST(ConfigMessageMacros, DownloadTime)
{
    // Milliseconds are cut down to whole seconds, so 59999 gives 59. Below a minute the time is
    // shown in seconds, from there on as minutes and two-digit seconds. Full hours are dropped:
    // 3725 s less 3600 leaves 125 s, shown as 2:05, and exactly one hour shows 0 s. The second
    // macro gives the total in seconds, hours included.
    struct { int32_t ms; const char* time; const char* seconds; } cases[] = {
        {125000, "2:05", "125"}, {59999, "59 s", "59"}, {3725000, "2:05", "3725"},
        {0, "0 s", "0"}, {60000, "1:00", "60"}, {3599999, "59:59", "3599"}, {3600000, "0 s", "3600"},
    };
    for (const auto& c : cases) {
        MessageFacts f = Facts();
        f.timeMs = c.ms;
        EXPECT_EQ(c.time, ExpandMessageMacros(f, "%DLD_TIME%")) << c.ms;
        EXPECT_EQ(c.seconds, ExpandMessageMacros(f, "%DLD_TIME_MS%")) << c.ms;
    }
}

TEST(ConfigMessageMacros, ServerAndCounters)
{
    MessageFacts f = Facts();
    EXPECT_EQ("Cannot connect to dl.example (10.1.2.3:8080).",
              ExpandMessageMacros(f, "Cannot connect to %CURR_SERV_NAME% (%CURR_SERV_IP%:%CURR_SERV_PORT%)."));
    EXPECT_EQ("Other HTTP error (404), while trying 10.1.2.3:8080/av/servers.def",
              ExpandMessageMacros(f, "Other HTTP error (%HTTP_CODE%), while trying %CURR_SERV_IP%:%CURR_SERV_PORT%/%CURR_SERV_URL%"));
    // Facts sets oldVersion alone, yet both version macros print 3. The folder macro stands twice
    // to show that each occurrence is replaced.
    EXPECT_EQ("3 5120 4 3 3 C:\\Inst C:\\Inst",
              ExpandMessageMacros(f, "%DLD_FILES% %DLD_BYTES% %SERVERS_COUNT% %SETUP_VER_OLD% %SETUP_VER% %ROPATH% %ROPATH%"));

    // Name and address are unknown without an Internet source, a host or a look-up.
    struct { bool inet; const char* host; const char* out; } cases[] = {
        {false, "dl.example", "unknown unknown"},
        {true, "", "unknown unknown"},
        {true, "other.example", "other.example unknown"},
    };
    for (const auto& c : cases) {
        MessageFacts g = Facts();
        g.internetSource = c.inet;
        g.host = c.host;
        EXPECT_EQ(c.out, ExpandMessageMacros(g, "%CURR_SERV_NAME% %CURR_SERV_IP%")) << c.host;
    }
}

// Each macro replaces its occurrences in the text as given; what a replacement puts in
// (a folder or host name holding a macro) is never replaced by a later macro.
TEST(ConfigMessageMacros, InsertedTextIsNotScannedAgain)
{
    // In the second row the folder brings in a version macro that stays as it is, while the one
    // written in the text becomes 3. The rows with a host and a path show the same for values that
    // come from the server settings.
    struct { const char* folder; const char* host; const char* path; const char* text; const char* out; } cases[] = {
        {"C:\\%SETUP_VER%", "h", "p", "%ROPATH%", "C:\\%SETUP_VER%"},
        {"C:\\%SETUP_VER%", "h", "p", "%ROPATH% %SETUP_VER%", "C:\\%SETUP_VER% 3"},
        {"C:\\%ROPATH%", "h", "p", "%ROPATH%", "C:\\%ROPATH%"},
        {"C:\\I", "%DLD_FILES%", "p", "%CURR_SERV_NAME% %DLD_FILES%", "%DLD_FILES% 3"},
        {"C:\\I", "h", "%HTTP_CODE%/%TIME_NOW%", "%CURR_SERV_URL%:%HTTP_CODE%", "%HTTP_CODE%/%TIME_NOW%:404"},
        {"%SETUP_", "h", "p", "%ROPATH%VER%", "%SETUP_VER%"},  // a macro cannot be assembled from pieces
    };
    for (const auto& c : cases) {
        MessageFacts f = Facts();
        f.installFolder = c.folder;
        f.host = c.host;
        f.path = c.path;
        EXPECT_EQ(c.out, ExpandMessageMacros(f, c.text)) << c.text << " with " << c.folder;
    }
}

TEST(ConfigMessageMacros, NumbersDatesAndContext)
{
    MessageFacts f = Facts();
    // 5120 bytes are 5 times 1024. The decimal sign depends on the user's settings, so the digits
    // around it are compared and the sign itself is not.
    std::string kb = ExpandMessageMacros(f, "%DLD_KBYTES%");
    EXPECT_EQ(4u, kb.size()) << kb;  // 5 and two decimals in the user's format
    EXPECT_EQ('5', kb[0]);
    EXPECT_EQ("00", kb.substr(2));
    EXPECT_EQ(std::string::npos, ExpandMessageMacros(f, "%TIME_NOW%").find('%'));
    EXPECT_EQ("no macros", ExpandMessageMacros(f, "no macros"));

    // From a context: no HTTP client or server list yet, not installed.
    vpu::SetupLog log;
    // The context keeps a pointer to the log, so the log is declared first and is destroyed after
    // it.
    FakeContext ctx(&log);
    ctx.installFolder = "C:\\P";
    EXPECT_EQ("C:\\P unknown 0 -1 0 s", ExpandMessageMacros(ctx, "%ROPATH% %CURR_SERV_NAME% %SERVERS_COUNT% %SETUP_VER_OLD% %DLD_TIME%"));
}
