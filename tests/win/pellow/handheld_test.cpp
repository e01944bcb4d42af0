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

// Names that Windows folds into another user's folder or into a device are refused, so
// no two users share a queue and nothing is written to a device.
TEST(PellowHandheld, NamesWindowsFoldsTogetherAreRefused)
{
    const Lines folded = {"Alice.", "\"Alice \"", "Alice. .", "CON", "nul", "Aux.txt", "PRN.prc", "COM1", "lpt9.x",
                          "CON .txt"};
    const Lines kept = {"Alice", "Console", "COM10", "LPT0", "Bob.Smith", "NULL"};
    Sandbox box;
    Lines users = {"Alice"};
    users.insert(users.end(), folded.begin(), folded.end());
    users.insert(users.end(), kept.begin() + 1, kept.end());
    box.Users(users);
    int count = 0;
    EXPECT_EQ(kept, pellow::ReadUserNames(box.Aide(), count));
    EXPECT_EQ((int)users.size(), count);
    for (const std::string& name : folded) {
        std::string bare = name[0] == '"' ? name.substr(1, name.size() - 2) : name;
        EXPECT_EQ(-1, box.Aide().queueFile(bare.c_str(), box.handheld().c_str())) << bare;
    }
    EXPECT_EQ(Lines{}, box.Queued());
    for (const std::string& name : kept) EXPECT_EQ(0, box.Aide().queueFile(name.c_str(), box.handheld().c_str())) << name;
    EXPECT_EQ(kept.size(), box.Queued().size());
    EXPECT_EQ("new handheld program", box.QueuedFile("Alice"));
}
