#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "orlin/driver/push_request.h"

using namespace orlin;

TEST(DriverPushRequest, Parse)
{
    const std::string sig(80, 'a');
    struct { std::string text; bool ok; const char* name; uint32_t version; } cases[] = {
        {"av_pda_palm-1F-" + sig, true, "av_pda_palm", 0x1F},
        {"x-4-" + std::string(40, '0') + std::string(40, 'F'), true, "x", 4},
        {"x-4-" + std::string(79, 'a') + "g", false, "", 0},        // not hexadecimal
        {"x-4+" + sig, false, "", 0},                               // no dash before the signature
        {"x4-" + sig, false, "", 0},                                // no version
        {"-4-" + sig, false, "", 0},                                // no name
        {std::string(64, 'n') + "-4-" + sig, false, "", 0},         // name too long
        {std::string(63, 'n') + "-4-" + sig, true, "", 4},
        {"x-4g-" + sig, false, "", 0},
        {"x-123456789-" + sig, false, "", 0},                       // more than 32 bits
        {"x-" + sig, false, "", 0},                                 // too short
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        PushRequest r;
        EXPECT_EQ(c.ok, ParsePushRequest(c.text, &r)) << c.text;
        if (c.ok) {
            if (c.name[0]) {
                EXPECT_EQ(c.name, r.name);
            }
            EXPECT_EQ(c.version, r.version);
            EXPECT_EQ(c.text.substr(0, c.text.size() - 81), r.signedData);
            EXPECT_EQ(40u, r.signature.size());
        }
    }
    PushRequest r;
    ASSERT_TRUE(ParsePushRequest("x-4-" + std::string(40, '0') + std::string(40, 'F'), &r));
    EXPECT_EQ(0x00, r.signature[0]);
    EXPECT_EQ(0xFF, r.signature[39]);
}
