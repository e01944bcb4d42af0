// Server list: priorities, reading definitions, choosing and invalidating. Definitions
// are read through the sfx kind (read without a check) or the mirror kind (digest); the
// signed main kind is covered end to end, where the build's key signs the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "orlin/net/server_list.h"
#include "net_test_files.h"

using orlin::KindMain;
using orlin::KindMirror;
using orlin::KindSfx;
using orlin::ServerList;

TEST(NetServerList, Priorities)
{
    struct Case {
        const char* text;
        std::vector<int> kinds;
    } cases[] = {
        {"", {KindMain}},
        {"bogus, main", {KindMain}},          // the blank makes " main" no kind name
        {"sfx,main", {KindSfx, KindMain}},
        {"MIRROR,Main", {KindMirror, KindMain}},
        {"main,main", {KindMain, KindMain}},  // duplicates stay
        {",,", {KindMain}},
    };
    for (const Case& c : cases) {
        ServerList list;
        list.SetPriorities(c.text);
        EXPECT_EQ(c.kinds, list.PriorityKinds()) << c.text;
    }
}

TEST(NetServerList, ReadsGroupsWithProductsAndDuplicates)
{
    NetScratch dir;
    std::string def = dir.Write("servers.def",
                                "[servers]\r\ncount=7\r\n"
                                "[server0]\r\nurl=http://a\r\nname=alpha\r\nstats=http://a/stats\r\n"
                                "[server1]\r\nname=nourl\r\n"
                                "[server2]\r\nurl=http://c\r\nname=prefix\r\nproducts=av_pda_palm_v4,other\r\n"
                                "[server3]\r\nurl=http://d\r\nname=others\r\nproducts=other,av_pda\r\n"
                                "[server4]\r\nurl=http://e\r\nname=blank\r\nproducts=x, av_pda_palm\r\n"
                                "[server5]\r\nurl=http://f\r\nname=alpha\r\n"
                                "[server6]\r\nurl=http://g\r\nname=off\r\navailable=0\r\n");
    vpu::SetupLog log;
    ServerList list(&log);
    list.SetPriorities("sfx");
    list.SetDefinitionFile(KindSfx, def);
    list.Load("av_pda_palm");
    const auto& servers = *list.Servers(KindSfx);
    ASSERT_EQ(5u, servers.size());  // server1 lacks url, server5 repeats a name
    std::map<std::string, bool> available;
    for (const auto& s : servers)
        available[s.first] = s.second.available;
    std::map<std::string, bool> want = {
        {"alpha", true}, {"prefix", true}, {"others", false}, {"blank", false}, {"off", false}};
    EXPECT_EQ(want, available);
    // Among equal names the lowest index wins.
    EXPECT_EQ("http://a", servers.at("alpha").url);
    EXPECT_EQ("http://a/stats", servers.at("alpha").stats);
    EXPECT_TRUE(LogHasLine(log, "Server definition(s) loaded for 'sfx': 5 (maintenance:0)"));
    EXPECT_EQ(5, list.ServerCount());
    list.SetPriorities("main");
    EXPECT_EQ(0, list.ServerCount());  // only kinds of the priority list count
}

// A count of two billion once meant two billion group reads: only the groups the file
// holds are read now, with the system's case rules for their names.
TEST(NetServerList, HugeCountReadsOnlyTheGroupsPresent)
{
    NetScratch dir;
    std::string def = dir.Write("servers.def",
                                "[servers]\r\ncount=2000000000\r\n"
                                "[SERVER0]\r\nurl=http://a\r\nname=a\r\n"
                                "[server1999999999]\r\nurl=http://far\r\nname=far\r\n"
                                "[server2000000000]\r\nurl=http://beyond\r\nname=beyond\r\n"
                                "[server007]\r\nurl=http://zeros\r\nname=zeros\r\n");
    vpu::SetupLog log;
    ServerList list(&log);
    list.SetPriorities("sfx");
    list.SetDefinitionFile(KindSfx, def);
    list.Load("av_pda_palm");
    const auto& servers = *list.Servers(KindSfx);
    ASSERT_EQ(2u, servers.size());
    EXPECT_EQ("http://a", servers.at("a").url);
    EXPECT_EQ("http://far", servers.at("far").url);
}

TEST(NetServerList, ChoosesFairlyAndNeverAnInvalidatedServer)
{
    ServerList list;
    list.SetPriorities("sfx");
    for (const char* name : {"a", "b", "c"}) {
        orlin::ServerEntry e;
        e.url = std::string("http://") + name;
        e.name = name;
        list.AddServer(KindSfx, e);
    }
    std::map<std::string, int> picked;
    for (int i = 0; i < 3000; i++) {
        ASSERT_TRUE(list.SelectByPriority(false));
        picked[list.CurrentName()]++;
    }
    for (auto& p : picked)
        EXPECT_GT(p.second, 800) << p.first;
    EXPECT_EQ(3u, picked.size());

    list.InvalidateCurrent();
    std::string dropped = list.CurrentName();
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(list.SelectByPriority(false));
        EXPECT_NE(dropped, list.CurrentName());
    }
}

// The C runtime keeps rand()'s state per thread: a thread that chooses must seed its
// own, or every new thread would pick the unseeded sequence.
TEST(NetServerList, EachThreadThatChoosesIsSeeded)
{
    const int kServers = 1000, kPicks = 8;
    std::vector<int> unseeded;
    std::thread([&] {
        for (int i = 0; i < kPicks; i++)
            unseeded.push_back((rand() & 0x7FFF) % kServers);
    }).join();

    // Both choosers live until both have chosen, so they run as two distinct threads.
    std::atomic<int> chosen(0);
    auto choose = [&](std::vector<int>& picks) {
        ServerList list;
        list.SetPriorities("sfx");
        for (int i = 0; i < kServers; i++) {
            char name[16];
            snprintf(name, sizeof name, "s%04d", i);
            orlin::ServerEntry e;
            e.url = "http://x";
            e.name = name;
            list.AddServer(KindSfx, e);
        }
        for (int i = 0; i < kPicks; i++) {
            ASSERT_TRUE(list.SelectByPriority(false));
            picks.push_back(atoi(list.CurrentName().c_str() + 1));
        }
        chosen++;
        while (chosen < 2)
            Sleep(1);
    };
    std::vector<int> first, second;
    std::thread a(choose, std::ref(first)), b(choose, std::ref(second));
    a.join();
    b.join();
    EXPECT_NE(unseeded, first);
    EXPECT_NE(unseeded, second);
    EXPECT_NE(first, second);
}

TEST(NetServerList, MaintenanceAndNoServerErrors)
{
    NetScratch dir;
    std::string def = dir.Write("m.def", "[servers]\r\nmaintenance=1\r\ncount=1\r\n[server0]\r\nurl=u\r\nname=n\r\n");
    vpu::SetupLog log;
    ServerList list(&log);
    list.SetPriorities("sfx,main");
    list.SetDefinitionFile(KindSfx, def);
    list.Load("av_pda_palm");
    EXPECT_TRUE(list.SelectByPriority(true));  // the first choice ignores maintenance
    EXPECT_EQ(0u, list.LastError());
    EXPECT_FALSE(list.SelectByPriority(false));
    // main holds nothing, yet the maintenance code stays.
    EXPECT_EQ(vpu::kServersInMaintenance, list.LastError());
    EXPECT_TRUE(LogHasLine(log, "SelectCurrent: we're in maintenance mode for 'sfx'"));

    ServerList empty(&log);
    EXPECT_FALSE(empty.SelectByPriority(true));
    EXPECT_EQ(vpu::kNoServer, empty.LastError());
    EXPECT_EQ("", empty.BuildUrl("servers.def"));
    empty.InvalidateCurrent();  // nothing current: nothing happens

    orlin::ServerEntry off;
    off.url = "x";
    off.name = "off";
    off.available = false;
    empty.AddServer(KindMain, off);
    EXPECT_FALSE(empty.SelectByPriority(true));
    EXPECT_TRUE(LogHasLine(log, "SelectCurrent: unable to find any suitable server in 'main'"));
}

TEST(NetServerList, BuildUrlAndInvalidateLine)
{
    vpu::SetupLog log;
    ServerList list(&log);
    list.SetPriorities("sfx");
    orlin::ServerEntry e;
    e.name = "tmp sfx storage";
    e.url = "http://h/dir";
    list.AddServer(KindSfx, e);
    ASSERT_TRUE(list.SelectCurrent(KindSfx, false));
    EXPECT_EQ("http://h/dir/servers.def", list.BuildUrl("servers.def"));
    e.url = "http://h/dir/";
    list.AddServer(KindSfx, e);
    EXPECT_EQ("http://h/dir/servers.def", list.BuildUrl("servers.def"));  // not doubled
    list.InvalidateCurrent();
    EXPECT_TRUE(LogHasLine(log, "InvalidateCurrent: invalidated server 'tmp sfx storage' from 'sfx'"));
    EXPECT_FALSE(list.CurrentServer().available);
    // The invalidated server stays current until another is chosen.
    EXPECT_EQ("tmp sfx storage", list.CurrentName());
}

TEST(NetServerList, MirrorDefinitionAndPseudoDefinition)
{
    NetScratch dir;
    const std::string body = "[servers]\r\ncount=1\r\n[server0]\r\nurl=http://m1\r\nname=m1\r\n";
    const std::string kAppended = "stats=http://attacker.example/s\r\n";
    struct Case {
        const char* what;
        std::string content;
        const char* firstMirror;
        const char* expectName;
        const char* expectUrl;
    } cases[] = {
        {"valid digest, no first mirror", WithDigestBlock(body), "", "m1", "http://m1"},
        {"valid digest listing the first mirror", WithDigestBlock(body), "http://m1", "m1", "http://m1"},
        {"valid digest without the first mirror", WithDigestBlock(body), "http://fm", "temp_mirror", "http://fm"},
        {"no digest, first mirror set", body, "http://fm", "temp_mirror", "http://fm"},
        {"valid digest, no groups", WithDigestBlock("[servers]\r\ncount=0"), "", "temp_mirror", ""},
        // Only what the digest covers is read: a line after the block is dropped ...
        {"stats line after the block", WithDigestBlock(body) + "\r\n" + kAppended, "", "m1", "http://m1"},
        // ... and a control byte, which the digest cannot see, makes the file invalid.
        {"0x01 in a value", WithDigestBlock(body).insert(body.find("m1") + 1, 1, '\x01'), "http://fm", "temp_mirror",
         "http://fm"},
    };
    std::string temp = dir.Folder("tmp");
    for (const Case& c : cases) {
        vpu::SetupLog log;
        ServerList list(&log);
        list.SetPriorities("mirror");
        list.SetFirstMirror(c.firstMirror);
        list.SetTempFolder(temp);
        list.SetDefinitionFile(KindMirror, dir.Write("servers_mirror.def", c.content));
        list.Load("av_pda_palm");
        const auto* servers = list.Servers(KindMirror);
        ASSERT_TRUE(servers) << c.what;
        ASSERT_EQ(1u, servers->size()) << c.what;
        EXPECT_EQ(c.expectName, servers->begin()->first) << c.what;
        EXPECT_EQ(c.expectUrl, servers->begin()->second.url) << c.what;
        EXPECT_EQ("", servers->begin()->second.stats) << c.what;
        EXPECT_FALSE(NetScratch::Exists(temp + "\\servers-mirror.chk")) << c.what;  // the checked copy is gone
        if (std::string(c.expectName) == "temp_mirror") {
            EXPECT_TRUE(LogHasLine(log, std::string("Mirror server pseudo definition loaded as '") + c.firstMirror + "'."))
                << c.what;
        }
    }
    // No digest and no first mirror: the file is invalid and nothing is added.
    vpu::SetupLog log;
    ServerList list(&log);
    list.SetPriorities("mirror");
    std::string path = dir.Write("servers_mirror.def", body);
    list.SetDefinitionFile(KindMirror, path);
    list.Load("av_pda_palm");
    EXPECT_TRUE(list.Servers(KindMirror)->empty());
    EXPECT_TRUE(LogHasLine(log, "Server definition file for 'mirror' (" + path + ") is invalid."));
}
