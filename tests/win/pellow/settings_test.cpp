// The settings file: decimal reading, defaults, what a write leaves in the file.
#include <gtest/gtest.h>

#include "pellow/settings.h"
#include "sandbox.h"

using pellow_test::Sandbox;

TEST(PellowSettings, ParseDecimalReadsLeadingNumber)
{
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"240", 240}, {"  90 minutes", 90}, {"-1", -1}, {"+7", 7}, {"abc", 0}, {"", 0},
        {"- 5", 0},   {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, pellow::ParseDecimal(c.text, INT32_MIN, INT32_MAX)) << c.text;
    EXPECT_EQ(INT64_C(5000000000), pellow::ParseDecimal("5000000000", INT64_MIN, INT64_MAX));
}

TEST(PellowSettings, EmptySectionAndMissingFileGiveDefaults)
{
    Sandbox box;
    for (bool withSection : {false, true}) {
        if (withSection) pellow_test::WriteFileText(box.settings(), "[Updates]\r\n");
        pellow::UpdaterSettings s = pellow::ReadSettings(box.settings());
        EXPECT_EQ(1, s.automaticUpdate);
        EXPECT_EQ(240, s.updatePeriod);
        EXPECT_EQ(1, s.syncAllUsers);
        EXPECT_EQ(0, s.userToSync);
        EXPECT_EQ(0, s.lastUpdateTry);
    }
}

TEST(PellowSettings, OddValuesReadAsTheirLeadingNumber)
{
    Sandbox box;
    pellow_test::WriteFileText(box.settings(),
                               "[Updates]\r\nUpdatePeriod=90 minutes\r\nAutomaticUpdate=yes\r\nLastUpdateTry=5000000000\r\n");
    pellow::UpdaterSettings s = pellow::ReadSettings(box.settings());
    EXPECT_EQ(90, s.updatePeriod);
    EXPECT_EQ(0, s.automaticUpdate);
    EXPECT_EQ(INT64_C(5000000000), s.lastUpdateTry);
}

TEST(PellowSettings, WriteKeepsOtherKeysAndNeverWritesLastUpdateTry)
{
    Sandbox box;
    pellow_test::WriteFileText(box.settings(), "[Updates]\r\nLastUpdateTry=1234\r\nOther=kept\r\n");
    pellow::UpdaterSettings s;
    s.automaticUpdate = 0;
    s.updatePeriod = 30;
    s.syncAllUsers = 0;
    s.userToSync = -1;
    s.lastUpdateTry = 999;
    ASSERT_TRUE(pellow::WriteSettings(box.settings(), s));
    pellow::UpdaterSettings back = pellow::ReadSettings(box.settings());
    EXPECT_EQ(0, back.automaticUpdate);
    EXPECT_EQ(30, back.updatePeriod);
    EXPECT_EQ(0, back.syncAllUsers);
    EXPECT_EQ(-1, back.userToSync);
    EXPECT_EQ(1234, back.lastUpdateTry);
    std::string text = pellow_test::ReadFileText(box.settings());
    EXPECT_NE(std::string::npos, text.find("Other=kept"));
    size_t sync = text.find("SyncAllUsers="), user = text.find("UserToSync="), aut = text.find("AutomaticUpdate="),
           period = text.find("UpdatePeriod=");
    ASSERT_NE(std::string::npos, period);
    EXPECT_LT(sync, user);
    EXPECT_LT(user, aut);
    EXPECT_LT(aut, period);
}

TEST(PellowSettings, LastUpdateTryFormat)
{
    // 2 blanks before the hour and the full month name.
    std::string text = pellow::FormatLastUpdateTry(1700000000);
    ASSERT_GE(text.size(), 20u);
    EXPECT_NE(std::string::npos, text.find("November")) << text;
    EXPECT_NE(std::string::npos, text.find(", 2023  ")) << text;
    EXPECT_EQ(':', text[text.size() - 3]);
}
