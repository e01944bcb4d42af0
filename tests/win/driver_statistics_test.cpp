#include <windows.h>

#include <gtest/gtest.h>

#include "config_test_fixture.h"
#include "orlin/config/operations.h"
#include "orlin/driver/statistics.h"
#include "vpu/result_codes.h"

using namespace orlin;

namespace {

StatisticsFacts FullFacts()
{
    StatisticsFacts f;
    f.dnsName = "desk.example.org";
    f.ip = "10.0.0.7";
    f.oldVersion = 3;
    f.programLatest = 5;
    f.programUpdated = true;
    f.setupLatest = 4;
    f.setupUpdated = false;
    f.guid = "0F2B6C1E-1111-4222-8333-444455556666";
    f.major = 5;
    f.minor = 1;
    f.platform = 2;
    f.build = 2600;
    f.servicePack = 0x00010200;  // only the low 16 bits are reported
    f.language = 0x0405;
    f.oemId = "acme";
    f.server = "one";
    f.files = 3;
    f.bytes = 123456;
    f.timeMs = 2999;
    f.status = vpu::kSomethingDone;
    return f;
}

}  // namespace

TEST(DriverStatistics, ReportLines)
{
    EXPECT_EQ("statver=2.00\n"
              "lan_addr=desk.example.org\n"
              "lan_ip=10.0.0.7\n"
              "product=av_pda_palm\n"
              "version=3\n"
              "part.program=3,5,1\n"
              "part.setup=3,4,0\n"
              "guid=0F2B6C1E-1111-4222-8333-444455556666\n"
              "os=win,5,1,2,2600,512\n"
              "lang=0405\n"
              "oem=acme\n"
              "server=one\n"
              "files=3\n"
              "bytes=123456\n"
              "tspan=2\n"
              "status=20000000\n",
              BuildStatisticsReport(FullFacts()));

    // No OEM id and no GUID: their lines are left out; a failed run's code in lower case.
    StatisticsFacts f = FullFacts();
    f.guid.clear();
    f.oemId.clear();
    f.oldVersion = -1;
    f.status = 0x8007000E;
    f.timeMs = 999;
    std::string r = BuildStatisticsReport(f);
    EXPECT_EQ(std::string::npos, r.find("guid="));
    EXPECT_EQ(std::string::npos, r.find("oem="));
    EXPECT_NE(std::string::npos, r.find("\npart.program=-1,5,1\n"));
    EXPECT_NE(std::string::npos, r.find("\nlang=0405\nserver=one\n"));
    EXPECT_NE(std::string::npos, r.find("\ntspan=0\nstatus=8007000e\n"));
}

TEST(DriverStatistics, WhenAReportIsSent)
{
    const StatisticsConditions base{true, true, 1, OpUpdate, vpu::kSomethingDone};
    struct { const char* name; std::function<void(StatisticsConditions&)> change; bool send; } cases[] = {
        {"an update that fetched a file", [](StatisticsConditions&) {}, true},
        {"a failed run that fetched a file", [](StatisticsConditions& c) { c.result = vpu::kBrokenPackage; }, true},
        {"no current server", [](StatisticsConditions& c) { c.namedServer = false; }, false},
        {"not from the Internet", [](StatisticsConditions& c) { c.internetSource = false; }, false},
        {"nothing transferred", [](StatisticsConditions& c) { c.files = 0; }, false},
        {"uninstall", [](StatisticsConditions& c) { c.operation = OpUninstall; }, false},
        {"check update", [](StatisticsConditions& c) { c.operation = OpCheckUpdate; }, false},
        {"get packages", [](StatisticsConditions& c) { c.operation = OpGetPackages; }, true},
        {"nothing done", [](StatisticsConditions& c) { c.result = vpu::kNothingDone; }, false},
        {"servers in maintenance", [](StatisticsConditions& c) { c.result = vpu::kServersInMaintenance; }, false},
        {"cancelled", [](StatisticsConditions& c) { c.result = 1223; }, false},
    };
    for (const auto& c : cases) {
        StatisticsConditions s = base;
        c.change(s);
        EXPECT_EQ(c.send, ShouldSendStatistics(s)) << c.name;
    }
}

TEST(DriverStatistics, PostsOnlyAfterTransfersAndOnlyToAnAddress)
{
    std::string root = cfgtest::MakeScratch("stats");
    {
        cfgtest::ConfigRun run(root);
        run.context.installSource = SourceInet;
        run.context.operation = OpUpdate;
        run.http.SetProxy(0, "", 0);
        ServerEntry one;
        one.url = "http://127.0.0.1:9/a";
        one.name = "one";
        run.servers.AddServer(KindMain, one);
        ASSERT_TRUE(run.servers.SelectCurrent(KindMain, true));
        auto send = [&] {
            SendRunStatistics(run.context, run.context.System(), run.http, run.servers, run.parts, run.log,
                              vpu::kSomethingDone);
        };
        send();  // nothing transferred yet
        EXPECT_FALSE(LogHasText(run.log, "Sending stats"));

        // A local copy counts as a transferred file; a server without an address gets nothing.
        cfgtest::WriteFile(root + "\\source.bin", "12345");
        ASSERT_EQ(0u, run.http.FetchFile(root + "\\copy.bin", root + "\\source.bin", -1));
        send();
        EXPECT_FALSE(LogHasText(run.log, "Sending stats"));

        // A report that cannot be delivered is logged with the client's code.
        one.stats = "http://127.0.0.1:9/stats";
        run.servers.AddServer(KindMain, one);
        ASSERT_TRUE(run.servers.SelectCurrent(KindMain, true));
        send();
        EXPECT_TRUE(LogHasText(run.log, "Sending stats 'http://127.0.0.1:9/stats': 20000004 "));
    }
    cfgtest::RemoveTree(root);
}
