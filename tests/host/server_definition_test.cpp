// Server definitions read through a profile source: group order, the product test, and
// the count that no longer decides how many groups are read.
#include <gtest/gtest.h>

#include <map>
#include <strings.h>

#include "vpu/server_definition.h"

namespace {

// Groups and keys as the system would give them; counts the values asked for.
class FakeProfile : public vpu::ProfileSource {
public:
    // The map sorts by case, so "Server1" comes before "server0" and GroupNames returns them in
    // that order. The expected order of servers must therefore come from the index in the name.
    std::map<std::string, std::map<std::string, std::string>> groups;
    int reads = 0;

    // Group names match without regard to case, keys only exactly. The pointer refers into the map
    // and is null when the group or the key is missing.
    const std::string* Find(const char* group, const char* key)
    {
        // Lookups that find nothing count as well, since probing for absent groups is what the
        // limit on reads is meant to expose.
        reads++;
        for (auto& g : groups)
            if (strcasecmp(g.first.c_str(), group) == 0) {
                auto k = g.second.find(key);
                return k == g.second.end() ? nullptr : &k->second;
            }
        return nullptr;
    }
    std::string Text(const char* group, const char* key) override
    {
        const std::string* v = Find(group, key);
        return v ? *v : std::string();
    }
    int Int(const char* group, const char* key, int fallback) override
    {
        // The fallback is used only for a missing key; text that is no number becomes 0 through
        // atoi.
        const std::string* v = Find(group, key);
        return v ? atoi(v->c_str()) : fallback;
    }
    std::vector<std::string> GroupNames() override
    {
        std::vector<std::string> names;
        for (auto& g : groups)
            names.push_back(g.first);
        return names;
    }
};

TEST(ServerDefinition, ReadsGroupsFromTheHighestIndexDown)
{
    FakeProfile p;
    // A count of 3 admits the indexes 0 to 2, so server3 is left out although it is complete.
    // "server01" must not pass for a second index 1. Two servers named "same" are both kept.
    p.groups["servers"] = {{"count", "3"}, {"maintenance", "1"}};
    p.groups["server0"] = {{"url", "http://a"}, {"name", "same"}, {"stats", "http://s"}};
    p.groups["Server1"] = {{"url", "http://b"}, {"name", "b"}, {"available", "0"}};
    p.groups["server2"] = {{"url", "http://c"}, {"name", "same"}};
    p.groups["server3"] = {{"url", "http://beyond-count"}, {"name", "d"}};
    p.groups["server4x"] = {{"url", "http://x"}, {"name", "x"}};
    p.groups["server01"] = {{"url", "http://zero-one"}, {"name", "z"}};
    p.groups["server5"] = {{"name", "no url"}};
    vpu::ServerDefinition d;
    vpu::ReadServerDefinition(p, "av_pda_palm", d);
    EXPECT_EQ(1, d.maintenance);
    ASSERT_EQ(3u, d.servers.size());
    EXPECT_EQ("http://c", d.servers[0].url);
    EXPECT_EQ("http://b", d.servers[1].url);
    EXPECT_FALSE(d.servers[1].available);
    EXPECT_EQ("http://a", d.servers[2].url);
    EXPECT_EQ("http://s", d.servers[2].stats);
    EXPECT_TRUE(d.servers[2].available);
}

TEST(ServerDefinition, HugeOrNegativeCountReadsOnlyTheGroupsPresent)
{
    // Stepping through every index below 2147483647 would take billions of lookups, so the limit
    // of 20 reads shows that only existing groups are visited. The count still bounds the index:
    // server2000000000 is accepted under the huge count, while -5 and 0 admit no server.
    for (const char* count : {"2147483647", "-5", "0"}) {
        FakeProfile p;
        p.groups["servers"] = {{"count", count}};
        p.groups["server0"] = {{"url", "http://a"}, {"name", "a"}};
        p.groups["server2000000000"] = {{"url", "http://far"}, {"name", "far"}};
        vpu::ServerDefinition d;
        vpu::ReadServerDefinition(p, "av_pda_palm", d);
        EXPECT_LT(p.reads, 20) << count;
        EXPECT_EQ(std::string(count) == "2147483647" ? 2u : 0u, d.servers.size()) << count;
    }
}

TEST(ServerDefinition, ProductListMatchesTheStartOfAnItem)
{
    // Items are split at commas and compared with case, without trimming: the blank in "other,
    // av_pda_palm" spoils the match. The item may be longer than the product but not shorter.
    struct Case {
        const char* products;
        bool matches;
    } cases[] = {
        {"av_pda_palm", true},        {"other,av_pda_palm_x", true}, {"av_pda", false},
        {"other, av_pda_palm", false}, {"AV_PDA_PALM", false},        {",,", false},
        {"x,av_pda_palm,", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, vpu::ProductListMatches(c.products, "av_pda_palm")) << c.products;
}

TEST(ServerDefinition, ProductListMakesTheServerUnavailable)
{
    FakeProfile p;
    p.groups["servers"] = {{"count", "2"}};
    p.groups["server0"] = {{"url", "http://a"}, {"name", "a"}, {"products", "av_pda_win"}};
    p.groups["server1"] = {{"url", "http://b"}, {"name", "b"}, {"products", "av_pda_win,av_pda_palm"}};
    vpu::ServerDefinition d;
    vpu::ReadServerDefinition(p, "av_pda_palm", d);
    ASSERT_EQ(2u, d.servers.size());
    // Servers are stored from the highest index down, so entry 0 is server1, whose list includes
    // the product. Entry 1 is server0, whose list lacks it and so makes it unavailable.
    EXPECT_TRUE(d.servers[0].available);
    EXPECT_FALSE(d.servers[1].available);
}

}  // namespace
