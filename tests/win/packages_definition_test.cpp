// Reading the product definition's part records and the part files, and pruning old
// package files in the setup folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "config_test_fixture.h"
#include "orlin/packages/part_names.h"
#include "vpu/chunk_sequence.h"
#include "vpu/full_package.h"
#include "vpu/result_codes.h"

using cfgtest::ConfigRun;

namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

struct PartRecord {
    const char* name;
    const char* type;
    size_t versLength, sigLength;
};

std::vector<uint8_t> PartChunk(const PartRecord& r)
{
    std::vector<uint8_t> out;
    if (r.name) vpu::AppendChunkText(out, vpu::ChunkTag("NAME"), r.name);
    if (r.type) vpu::AppendChunkText(out, vpu::ChunkTag("TYPE"), r.type);
    std::vector<uint8_t> vers = Bytes(r.versLength, 0);
    if (r.versLength >= 1) vers[0] = 7;
    vpu::AppendChunk(out, vpu::ChunkTag("VERS"), vers);
    vpu::AppendChunkU32(out, vpu::ChunkTag("FLEN"), 321);
    vpu::AppendChunkU32(out, vpu::ChunkTag("FTIM"), 99);
    vpu::AppendChunk(out, vpu::ChunkTag("FSIG"), Bytes(r.sigLength, 0xAB));
    vpu::AppendChunk(out, vpu::ChunkTag("XTRA"), Bytes(3, 1));  // unknown tags are skipped
    return out;
}

}  // namespace

TEST(PackagesDefinition, PartRecordsOfTheProductDefinition)
{
    const struct {
        PartRecord record;
        uint32_t result;
        bool taken;
    } cases[] = {
        {{"prg_av_pda_palm", "program", 4, 40}, 0, true},
        {{"prg_av_pda_palm", "PROGRAM", 4, 40}, 0, true},
        {{"prg_av_pda_palm", "program", 3, 40}, vpu::kBrokenPackage, false},
        {{"prg_av_pda_palm", "program", 4, 39}, vpu::kBrokenPackage, false},
        {{nullptr, "program", 4, 40}, vpu::kBrokenPackage, false},
        {{"prg_av_pda_palm", nullptr, 4, 40}, vpu::kBrokenPackage, false},
        {{"news_x", "news", 4, 40}, 0, false},  // no slot in this edition: no error, nothing changes
        {{"news_x", "news", 3, 40}, 0, false},  // ... whatever its numbers say
        {{"news_x", "news", 4, 39}, vpu::kBrokenPackage, false},  // a signature's length breaks any record
        {{"x", "weather", 4, 40}, 0, false},
        // A name that would lead out of the download folder, or is no name at all.
        {{"..\\..\\evil", "program", 4, 40}, vpu::kBrokenPackage, false},
        {{"prg/x", "program", 4, 40}, vpu::kBrokenPackage, false},
        {{"c:x", "program", 4, 40}, vpu::kBrokenPackage, false},
        {{"", "program", 4, 40}, vpu::kBrokenPackage, false},
        {{"prg\x01x", "program", 4, 40}, vpu::kBrokenPackage, false},
    };
    for (const auto& c : cases) {
        std::string root = cfgtest::MakeScratch("pdef");
        ConfigRun run(root);
        std::vector<uint8_t> chunk = PartChunk(c.record);
        EXPECT_EQ(c.result, run.parts.LatestPartInfo(chunk.data(), (uint32_t)chunk.size()))
            << (c.record.name ? c.record.name : "(no name)");
        orlin::Part* program = run.parts.Slot(orlin::PartProgram);
        EXPECT_EQ(c.taken ? 7 : -1, program->latestVersion) << (c.record.name ? c.record.name : "");
        if (c.taken) {
            EXPECT_EQ("prg_av_pda_palm", program->latestName);
            EXPECT_EQ(321u, program->latestLength);
            EXPECT_EQ(99u, program->latestTime);
            EXPECT_EQ(0xAB, program->latestSignature[39]);
            EXPECT_TRUE(LogHasLine(run.log, "LatestPartInfo: " + std::string(c.record.type) +
                                                     " = prg_av_pda_palm-7"));
        }
        cfgtest::RemoveTree(root);
    }
}

namespace {

std::vector<uint8_t> PackageRecord(const char* name, size_t sigLength, std::vector<uint32_t> vers,
                                   size_t extraVersBytes = 0, const char* tag = "PKG2")
{
    std::vector<uint8_t> rec, v;
    if (name) vpu::AppendChunkText(rec, vpu::ChunkTag("NAME"), name);
    vpu::AppendChunk(rec, vpu::ChunkTag("SIGF"), Bytes(sigLength, 0x5A));
    for (uint32_t x : vers)
        for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
    v.resize(v.size() + extraVersBytes);
    if (!vers.empty() || extraVersBytes) vpu::AppendChunk(rec, vpu::ChunkTag("VERS"), v);
    std::vector<uint8_t> out;
    vpu::AppendChunk(out, strcmp(tag, "PACK") == 0 ? vpu::ChunkTag("PACK") : vpu::ChunkTag("PKG2"), rec);
    return out;
}

void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

}  // namespace

TEST(PackagesDefinition, PartFilesGivePackageInfos)
{
    const std::vector<uint8_t> program = PackageRecord("AV_PDA_PALM", 40, {7, 1000, 6, 50, 5, 40});
    std::vector<uint8_t> setupGood = PackageRecord("orlin", 40, {3, 900}, 0, "PACK");
    Append(setupGood, PackageRecord("vantry_av_pda_palm", 40, {3, 800}));
    Append(setupGood, PackageRecord("not_in_the_table", 40, {1, 1}));  // skipped

    const struct {
        const char* what;
        std::vector<uint8_t> setup;
        uint32_t result;
        const char* line;
    } cases[] = {
        {"all packages", setupGood, 0, "Loaded pkg info 'AV_PDA_PALM', containing 3 subversions"},
        {"one package missing", PackageRecord("orlin", 40, {3, 900}), vpu::kBrokenPackage,
         "ERROR: Package 'vantry_av_pda_palm' did not load!"},
        {"short SIGF", PackageRecord("orlin", 39, {3, 900}), vpu::kBrokenPackage, nullptr},
        {"VERS not in pairs", PackageRecord("orlin", 40, {3, 900}, 4), vpu::kBrokenPackage, nullptr},
        {"no versions", PackageRecord("orlin", 40, {}), vpu::kBrokenPackage, nullptr},
        {"no name", PackageRecord(nullptr, 40, {3, 900}), vpu::kBrokenPackage, nullptr},
    };
    for (const auto& c : cases) {
        std::string root = cfgtest::MakeScratch("pfile");
        ConfigRun run(root);
        run.parts.downloadFolder = run.context.ExpandPath("%SETUPPATH%");
        orlin::Part* prg = run.parts.Slot(orlin::PartProgram);
        orlin::Part* setup = run.parts.Slot(orlin::PartSetup);
        prg->installedName = "prg_av_pda_palm";
        prg->installedVersion = 7;
        setup->installedName = "setup_av_pda_palm";
        setup->installedVersion = 3;
        ASSERT_TRUE(vpu::WriteFullPackage(run.parts.downloadFolder + "\\part-prg_av_pda_palm-7.vpu", program.data(),
                                          program.size()));
        ASSERT_TRUE(vpu::WriteFullPackage(run.parts.downloadFolder + "\\part-setup_av_pda_palm-3.vpu",
                                          c.setup.data(), c.setup.size()));
        EXPECT_EQ(c.result, run.parts.LoadAllPartsVpus()) << c.what;
        if (c.line) EXPECT_TRUE(LogHasLine(run.log, c.line)) << c.what;
        if (c.result == 0) {
            const orlin::PackageInfo* info = run.parts.Info(orlin::kPackageProgram);
            ASSERT_TRUE(info != nullptr);
            ASSERT_EQ(3u, info->subversions.size());
            EXPECT_EQ(6u, info->subversions[1].version);
            EXPECT_EQ(50u, info->subversions[1].size);
            EXPECT_EQ(0x5A, info->signature[0]);
            EXPECT_FALSE(info->subversions[0].download);
        }
        cfgtest::RemoveTree(root);
    }

    // A missing part file is named in the log.
    std::string root = cfgtest::MakeScratch("pfile");
    ConfigRun run(root);
    run.parts.downloadFolder = run.context.ExpandPath("%SETUPPATH%");
    run.parts.Slot(orlin::PartProgram)->installedName = "prg_gone";
    run.parts.Slot(orlin::PartProgram)->installedVersion = 1;
    EXPECT_EQ(vpu::kBrokenPackage, run.parts.LoadAllPartsVpus());
    EXPECT_TRUE(LogHasLine(run.log, "ERROR: Unable to load 'part-prg_gone-1.vpu'"));
    cfgtest::RemoveTree(root);
}

TEST(PackagesDefinition, ObsoletePackagesArePrunedByVersion)
{
    std::string root = cfgtest::MakeScratch("prune");
    ConfigRun run(root);
    const std::string setup = run.context.ExpandPath("%SETUPPATH%");
    for (const char* f : {"av_pda_palm-5.vpu", "av_pda_palm-6-5.vpu", "av_pda_palm-7.vpu", "av_pda_palm-7-6.vpu",
                          "av_pda_palm-a.vpu", "av_pda_palm_big-1.vpu", "orlin-3.vpu",
                          // parts kept by fetches that ended early: only the newest may be continued
                          "av_pda_palm-5.vpu.part", "av_pda_palm-7.vpu.part", "orlin-2.vpu.part"})
        cfgtest::WriteFile(setup + "\\" + f, "x");
    run.parts.RemoveObsoletePackages("av_pda_palm", 7);
    std::vector<std::string> left;
    win32::ForEachEntry(setup + "\\*.vpu*", [&](const WIN32_FIND_DATAA& fd) {
        left.push_back(fd.cFileName);
        return true;
    });
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"av_pda_palm-7-6.vpu", "av_pda_palm-7.vpu", "av_pda_palm-7.vpu.part",
                                        "av_pda_palm-a.vpu", "av_pda_palm_big-1.vpu", "orlin-2.vpu.part",
                                        "orlin-3.vpu"}),
              left);
    EXPECT_TRUE(LogHasLine(run.log, "Removed obsolete file av_pda_palm-5.vpu.part"));
    EXPECT_TRUE(LogHasLine(run.log, "Removed obsolete file av_pda_palm-5.vpu"));
    cfgtest::RemoveTree(root);
}

// The part here is newer than the one the definition lists under the same name (setup.ini
// names 8, the server 7, its definition not fetched again for an unchanged stamp): the run
// stops before anything is fetched.
TEST(PackagesDefinition, APartOlderThanTheInstalledOneIsRefusedBeforeItsFetch)
{
    std::string root = cfgtest::MakeScratch("pold");
    {
        ConfigRun run(root);
        orlin::Part& program = *run.parts.Slot(orlin::PartProgram);
        program.installedName = program.latestName = "prg_av_pda_palm";
        program.installedVersion = 8;
        program.latestVersion = 7;
        run.parts.definitionLoaded = true;
        EXPECT_EQ(vpu::kOlderVersion, run.parts.FetchPartFiles());
        EXPECT_TRUE(LogHasLine(run.log, "ERROR: Part prg_av_pda_palm-7 of the server is older than the installed "
                                        "prg_av_pda_palm-8; refused"));
        EXPECT_EQ(8, program.installedVersion);
    }
    cfgtest::RemoveTree(root);
}
