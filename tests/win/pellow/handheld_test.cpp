// Queuing the handheld program file with the Install Aide stand-in.
#include <gtest/gtest.h>

#include "pellow/handheld.h"
#include "sandbox.h"

using pellow_test::Sandbox;
using Lines = std::vector<std::string>;

TEST(PellowHandheld, AllUsersInOrderOrOneUser)
{
    Sandbox all;
    all.Users({"Alice", "Bob"});
    EXPECT_TRUE(pellow::QueueHandheldFiles(all.Aide(), true, 0, all.handheld()));
    EXPECT_EQ((Lines{"Alice|corvane.prc", "Bob|corvane.prc"}), all.Queued());
    EXPECT_EQ("new handheld program", all.QueuedFile("Alice"));
    EXPECT_EQ("new handheld program", all.QueuedFile("Bob"));

    Sandbox one;
    one.Users({"Alice", "Bob"});
    EXPECT_TRUE(pellow::QueueHandheldFiles(one.Aide(), false, 1, one.handheld()));
    EXPECT_EQ((Lines{"Bob|corvane.prc"}), one.Queued());
    EXPECT_EQ("", one.QueuedFile("Alice"));
}

TEST(PellowHandheld, FailuresReachTheCaller)
{
    struct Case {
        const char* name;
        Lines users;
        bool allUsers;
        int userToSync;
        bool removeFile;
    } cases[] = {
        {"no users", {}, true, 0, false},
        {"index beyond the list", {"Alice"}, false, 1, false},
        {"nothing selected", {"Alice"}, false, -1, false},
        {"file missing", {"Alice"}, true, 0, true},
        {"one user of two refused", {"Alice", "..\\x"}, true, 0, false},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.Users(c.users);
        if (c.removeFile) DeleteFileA(box.handheld().c_str());
        EXPECT_FALSE(pellow::QueueHandheldFiles(box.Aide(), c.allUsers, c.userToSync, box.handheld())) << c.name;
    }
}

TEST(PellowHandheld, UnsafeOrEmptyNamesAreLeftOutAndLaterUsersMoveUp)
{
    Sandbox box;
    box.Users({"Alice", "..", "", "a\\b", "Bob"});
    int count = 0;
    EXPECT_EQ((Lines{"Alice", "Bob"}), pellow::ReadUserNames(box.Aide(), count));
    EXPECT_EQ(5, count);
    // Nothing is written outside the queue root for a refused name.
    EXPECT_EQ(-1, box.Aide().queueFile("..", box.handheld().c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((box.root + "Install").c_str()));
}
