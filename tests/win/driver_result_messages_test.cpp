#include <windows.h>

#include <gtest/gtest.h>

#include "driver_fake_context.h"
#include "orlin/driver/result_messages.h"
#include "orlin/ui/message_box.h"
#include "vpu/result_codes.h"

using namespace orlin;

namespace {

struct Fixture {
    vpu::SetupLog log;
    FakeContext ctx{&log};
    Fixture()
    {
        ctx.strings[{0x0409, 2800}] = "Unknown error";
        ctx.strings[{0x0409, 2250}] = "Error";
        ctx.strings[{0x0409, 2804}] = "Cannot connect to %CURR_SERV_NAME% (%CURR_SERV_IP%:%CURR_SERV_PORT%).";
        ctx.strings[{0x0409, 2810}] = "Another instance of setup is already running.";
        ctx.strings[{0x0409, 2816}] = "New setup available.";
        ctx.strings[{0x0409, 3004}] = " - hint";
        ctx.strings[{0x0405, 2800}] = "Neznama chyba";
        ctx.strings[{0x0405, 2810}] = "Jiz bezi jina instance.";
    }
};

}  // namespace

TEST(DriverResultMessage, OwnAndSystemCodes)
{
    Fixture f;
    struct { vpu::Result code; uint16_t lang; const char* text; } cases[] = {
        {vpu::kNotSupported, 0x0409, "Unknown error"},  // no string of its own
        {vpu::kSomethingDone, 0x0409, "Unknown error"},  // the system has no text either
        {vpu::kAnotherInstance, 0x0409, "Another instance of setup is already running."},
        {vpu::kAnotherInstance, 0x0405, "Jiz bezi jina instance."},
        {vpu::kNewSetupAvailable, 0x0405, "Neznama chyba"},  // missing in that language
        {vpu::kSomethingDone + 199, 0x0409, "Unknown error"},
        {vpu::kCannotConnect, 0x0409, "Cannot connect to unknown (unknown:0)."},  // macros replaced
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, ResultMessage(f.ctx, c.code, c.lang)) << std::hex << c.code;

    // A system code gets the system's text without its line break.
    std::string denied = ResultMessage(f.ctx, 5, 0x0409);
    EXPECT_NE("Unknown error", denied);
    EXPECT_FALSE(denied.empty());
    EXPECT_NE('\n', denied.back());
    EXPECT_NE('\r', denied.back());
    EXPECT_NE(std::string::npos, denied.find("ccess"));  // "Access denied" or "access is denied"
    // A language the system has no texts in gets the user's default language's.
    EXPECT_EQ(ResultMessage(f.ctx, 5, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)), ResultMessage(f.ctx, 5, 0x043A));
}

TEST(DriverResultMessage, Hints)
{
    Fixture f;
    EXPECT_EQ(" - hint", ResultHints(f.ctx, vpu::kCannotConnect, 0x0409));
    EXPECT_EQ("", ResultHints(f.ctx, vpu::kProxyAuthNeeded, 0x0409));
    EXPECT_EQ("", ResultHints(f.ctx, vpu::kSomethingDone, 0x0409));
    EXPECT_EQ("", ResultHints(f.ctx, 4, 0x0409));
}

TEST(DriverResultMessage, ErrorBoxClasses)
{
    struct { vpu::Result code; bool always; bool logged; } cases[] = {
        {1223, true, false},        // cancelled: never shown
        {1223, false, false},
        {vpu::kNewSetupAvailable, false, false}, // not an error
        {vpu::kNewSetupAvailable, true, true},
        {vpu::kAnotherInstance, false, true},
        {0, false, false},
        {145, false, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.ctx.uiMode = UiVerySilent;  // class 1 is not shown: the box answers 0 at once
        EXPECT_EQ(0, ShowResultError(f.ctx, c.code, c.always));
        bool logged = false;
        for (const vpu::LogEntry& e : f.log.Entries())
            logged = logged || e.text.compare(0, 4, "Err:") == 0;
        EXPECT_EQ(c.logged, logged) << std::hex << c.code;
    }
    Fixture f;
    f.ctx.uiMode = UiVerySilent;
    ShowResultError(f.ctx, vpu::kNewSetupAvailable, true);
    EXPECT_TRUE(LogHasLine(f.log, "Err:New setup available."));
    EXPECT_EQ("Error (20000010)", ResultErrorCaption(f.ctx, vpu::kNewSetupAvailable));
    EXPECT_EQ("Error", ResultErrorCaption(f.ctx, 0));
    f.ctx.strings[{0x0409, 2250}] = std::string(120, 'E');
    EXPECT_EQ(99u, ResultErrorCaption(f.ctx, 1).size());
}

TEST(DriverResultMessage, EndOfRunShowsOnlyAnUnreportedError)
{
    struct { vpu::Result result; bool outcomeShown; vpu::Result errorShown; bool shown; } cases[] = {
        {vpu::kNoServer, false, 0, true},            // no server list: nothing was shown
        {vpu::kNoServer, true, 0, false},            // the finished page told it
        {vpu::kNoServer, false, vpu::kNoServer, false},  // its error box came already
        {vpu::kNoServer, false, vpu::kCannotConnect, true},   // an earlier box was about another error
        {1223, false, 0, false},                 // the person cancelled
        {vpu::kSomethingDone, false, 0, false},
        {vpu::kNothingDone, false, 0, false},
        {vpu::kNewSetupAvailable, false, 0, false},           // a new setup takes over
        {5, false, 0, true},                     // a Windows error
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, UnreportedError(c.result, c.outcomeShown, c.errorShown)) << std::hex << c.result;
}

TEST(DriverMessageBox, QuietClasses)
{
    struct { uint32_t mode; bool k0, k1, k2; } cases[] = {
        {UiGui, true, true, true},
        {UiProgress, true, true, false},
        {UiSilent, true, true, false},
        {UiVerySilent, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.k0, IsMessageKindShown(c.mode, 0));
        EXPECT_EQ(c.k1, IsMessageKindShown(c.mode, 1));
        EXPECT_EQ(c.k2, IsMessageKindShown(c.mode, 2));
    }
}
