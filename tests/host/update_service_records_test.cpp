#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vpu/update_service_records.h"

TEST(UpdateServiceRecords, RequestsRoundTripAndAnythingElseIsRefused)
{
    for (uint32_t verb : {vpu::VerbScheduledUpdate, vpu::VerbUpdateNow, vpu::VerbLastResult}) {
        uint8_t buf[vpu::kServiceRequestLength];
        vpu::EncodeServiceRequest(vpu::ServiceRequest{verb}, buf);
        vpu::ServiceRequest got;
        const char* why = "x";
        ASSERT_TRUE(vpu::DecodeServiceRequest(buf, sizeof buf, got, why));
        EXPECT_EQ(verb, got.verb);
        EXPECT_EQ(nullptr, why);
    }
    uint8_t good[vpu::kServiceRequestLength];
    vpu::EncodeServiceRequest(vpu::ServiceRequest{vpu::VerbUpdateNow}, good);
    struct { const char* what; size_t at; uint8_t value; size_t length; const char* why; } cases[] = {
        {"short", 0, good[0], 15, "wrong length"},
        {"long", 0, good[0], 17, "wrong length"},
        {"empty", 0, good[0], 0, "wrong length"},
        {"magic", 0, 'X', 16, "wrong magic"},
        {"version", 4, 2, 16, "unknown version"},
        {"verb 0", 8, 0, 16, "unknown verb"},
        {"verb 4", 8, 4, 16, "unknown verb"},
        {"verb high byte", 11, 1, 16, "unknown verb"},
        {"reserved", 13, 1, 16, "reserved field set"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad(good, good + sizeof good);
        bad.resize(24, 0);
        bad[c.at] = c.value;
        vpu::ServiceRequest got;
        const char* why = nullptr;
        EXPECT_FALSE(vpu::DecodeServiceRequest(bad.data(), c.length, got, why)) << c.what;
        EXPECT_STREQ(c.why, why) << c.what;
    }
}

TEST(UpdateServiceRecords, RepliesCarryEveryFact)
{
    vpu::ServiceReply r;
    r.state = vpu::StateRefused;
    r.reason = vpu::ReasonSignature;
    r.packagesResult = 0x20000010;
    r.filesResult = 0x80000005;
    r.restartNeeded = 1;
    r.newBuild = 4;
    uint8_t buf[vpu::kServiceReplyLength];
    vpu::EncodeServiceReply(r, buf);
    vpu::ServiceReply got;
    const char* why = nullptr;
    ASSERT_TRUE(vpu::DecodeServiceReply(buf, sizeof buf, got, why));
    EXPECT_EQ(0, memcmp(&r, &got, sizeof r));
    EXPECT_FALSE(vpu::DecodeServiceReply(buf, sizeof buf - 1, got, why));
    EXPECT_STREQ("wrong length", why);
    buf[8] = 9;  // a state no service sends
    EXPECT_FALSE(vpu::DecodeServiceReply(buf, sizeof buf, got, why));
    EXPECT_STREQ("unknown state", why);
    buf[8] = 0;
    buf[0] ^= 1;  // a request's magic or any other record
    EXPECT_FALSE(vpu::DecodeServiceReply(buf, sizeof buf, got, why));
    EXPECT_STREQ("wrong magic", why);
}

TEST(UpdateServiceRecords, AskersSettingsRoundTripAndOddTextIsRefused)
{
    std::string text, server, bypass;
    bool direct = false;
    ASSERT_TRUE(vpu::FormatAskersSettings(false, "http=proxy:8080;https=proxy:8443", "<local>;*.example", text));
    ASSERT_TRUE(vpu::ParseAskersSettings(text, direct, server, bypass));
    EXPECT_FALSE(direct);
    EXPECT_EQ("http=proxy:8080;https=proxy:8443", server);
    EXPECT_EQ("<local>;*.example", bypass);
    ASSERT_TRUE(vpu::FormatAskersSettings(true, "ignored", "", text));
    ASSERT_TRUE(vpu::ParseAskersSettings(text, direct, server, bypass));
    EXPECT_TRUE(direct);
    EXPECT_FALSE(vpu::FormatAskersSettings(false, "", "", text));                     // no server
    EXPECT_FALSE(vpu::FormatAskersSettings(false, "a\r\n/setup x", "", text));         // a line break
    EXPECT_FALSE(vpu::FormatAskersSettings(false, std::string(1025, 'a'), "", text));  // too long
    for (const char* bad : {"", "proxy", "proxy\t", "proxy\t\tb", "proxy\ta\x01\tb", "Direct", "proxy a b"})
        EXPECT_FALSE(vpu::ParseAskersSettings(bad, direct, server, bypass)) << bad;
}
