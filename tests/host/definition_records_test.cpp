// Records of the product definition and the part files, and the permanent-patch note.
#include <gtest/gtest.h>

#include "vpu/chunk_sequence.h"
#include "vpu/definition_records.h"
#include "vpu/ini_text.h"
#include "vpu/little_endian.h"

namespace {

std::vector<uint8_t> Versions(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    size_t i = 0;
    for (uint32_t v : values)
        vpu::PutU32LE(out.data() + 4 * i++, v);
    return out;
}

TEST(DefinitionRecords, PartRecord)
{
    std::vector<uint8_t> sig(40, 0x5A), shortSig(39, 1);
    struct Case {
        const char* what;
        bool name, type, badVersion, badSig;
        vpu::Result result;
    } cases[] = {
        {"whole", true, true, false, false, 0},
        {"no name", false, true, false, false, vpu::kBrokenPackage},
        {"no type", true, false, false, false, vpu::kBrokenPackage},
        {"3-byte version", true, true, true, false, vpu::kBrokenPackage},
        {"39-byte signature", true, true, false, true, vpu::kBrokenPackage},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rec;
        if (c.name)
            vpu::AppendChunkText(rec, vpu::ChunkTag("NAME"), "program");
        if (c.type)
            vpu::AppendChunkText(rec, vpu::ChunkTag("TYPE"), "setup");
        if (c.badVersion)
            vpu::AppendChunk(rec, vpu::ChunkTag("VERS"), (const uint8_t*)"\1\2\3", 3);
        else
            vpu::AppendChunkU32(rec, vpu::ChunkTag("VERS"), 7);
        vpu::AppendChunkU32(rec, vpu::ChunkTag("FLEN"), 99);
        vpu::AppendChunk(rec, vpu::ChunkTag("FSIG"), c.badSig ? shortSig : sig);
        vpu::AppendChunkText(rec, vpu::ChunkTag("XTRA"), "unknown tags are skipped");
        vpu::PartRecord r;
        EXPECT_EQ(c.result, vpu::ReadPartRecord(rec.data(), (uint32_t)rec.size(), r)) << c.what;
        if (c.result == 0) {
            EXPECT_EQ("program", r.name);
            EXPECT_EQ("setup", r.type);
            EXPECT_EQ(7u, r.version);
            EXPECT_EQ(99u, r.fileLength);
            EXPECT_EQ(0u, r.fileTime);
            EXPECT_EQ(0x5A, r.signature[39]);
        }
    }
    std::vector<uint8_t> cut;
    vpu::AppendChunkText(cut, vpu::ChunkTag("NAME"), "program");
    vpu::PartRecord r;
    EXPECT_EQ(vpu::kBrokenPackage, vpu::ReadPartRecord(cut.data(), (uint32_t)cut.size() - 1, r)) << "cut chunk";
}

TEST(DefinitionRecords, PackageRecord)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> versions;
        bool name;
        size_t count;  // 0: refused
    } cases[] = {
        {"two versions", Versions({4, 100, 5, 120}), true, 2},
        {"no versions", Versions({}), true, 0},
        {"half a pair", Versions({4, 100, 5}), true, 0},
        {"no name", Versions({4, 100}), false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rec;
        if (c.name)
            vpu::AppendChunkText(rec, vpu::ChunkTag("NAME"), "pellow");
        vpu::AppendChunk(rec, vpu::ChunkTag("VERS"), c.versions);
        vpu::PackageRecord r;
        EXPECT_EQ(c.count != 0, vpu::ReadPackageRecord(rec.data(), (uint32_t)rec.size(), r)) << c.what;
        if (c.count) {
            ASSERT_EQ(c.count, r.versions.size());
            EXPECT_EQ(5u, r.versions[1].version);
            EXPECT_EQ(120u, r.versions[1].size);
        }
    }
}

TEST(DefinitionRecords, OlderPartBySignedVersionAndTime)
{
    auto part = [](const char* type, const char* name, uint32_t version, uint32_t time) {
        vpu::PartRecord r;
        r.type = type;
        r.name = name;
        r.version = version;
        r.fileTime = time;
        return r;
    };
    const std::vector<vpu::PartRecord> known = {part("program", "prg_x", 7, 1000), part("setup", "setup_x", 3, 900)};
    struct Case {
        const char* what;
        vpu::PartRecord offered;
        bool older;
    } cases[] = {
        {"same part", part("program", "prg_x", 7, 1000), false},
        {"higher version", part("program", "prg_x", 8, 10), false},
        {"lower version", part("program", "prg_x", 6, 5000), true},
        {"same version, earlier file", part("program", "prg_x", 7, 999), true},
        {"same version, later file", part("program", "prg_x", 7, 1001), false},
        {"type in capitals", part("SETUP", "setup_x", 2, 900), true},
        {"another name", part("program", "prg_y", 1, 1), false},
        {"another type", part("setup", "prg_x", 1, 1), false},
    };
    for (const Case& c : cases) {
        const vpu::PartRecord* than = nullptr;
        const vpu::PartRecord* older = vpu::FirstOlderPart({part("setup", "setup_x", 3, 900), c.offered}, known, &than);
        EXPECT_EQ(c.older, older != nullptr) << c.what;
        if (older)
            EXPECT_EQ(c.offered.name, than->name) << c.what;
    }
    // Nothing known (a first installation): nothing is older.
    EXPECT_EQ(nullptr, vpu::FirstOlderPart(known, {}, nullptr));

    // The records as a definition holds them, another tag between them.
    std::vector<uint8_t> content, rec;
    vpu::AppendChunkText(rec, vpu::ChunkTag("NAME"), "prg_x");
    vpu::AppendChunkText(rec, vpu::ChunkTag("TYPE"), "program");
    vpu::AppendChunkU32(rec, vpu::ChunkTag("VERS"), 7);
    vpu::AppendChunk(content, vpu::ChunkTag("PART"), rec.data(), (uint32_t)rec.size());
    vpu::AppendChunkU32(content, vpu::ChunkTag("FORB"), 3);
    vpu::AppendChunk(content, vpu::ChunkTag("PART"), rec.data(), (uint32_t)rec.size());
    std::vector<vpu::PartRecord> read;
    ASSERT_TRUE(vpu::ReadPartRecords(content.data(), (uint32_t)content.size(), read));
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ(7u, read[1].version);
    std::vector<uint8_t> broken;
    vpu::AppendChunk(broken, vpu::ChunkTag("PART"), rec.data(), 3);
    EXPECT_FALSE(vpu::ReadPartRecords(broken.data(), (uint32_t)broken.size(), read));
    // A record whose only fault is a number is left out; the others are read.
    std::vector<uint8_t> news;
    vpu::AppendChunkText(news, vpu::ChunkTag("NAME"), "news_x");
    vpu::AppendChunkText(news, vpu::ChunkTag("TYPE"), "news");
    vpu::AppendChunk(news, vpu::ChunkTag("VERS"), rec.data(), 3);
    vpu::AppendChunk(content, vpu::ChunkTag("PART"), news.data(), (uint32_t)news.size());
    ASSERT_TRUE(vpu::ReadPartRecords(content.data(), (uint32_t)content.size(), read));
    EXPECT_EQ(2u, read.size());
}

TEST(DefinitionRecords, ForbiddenBuilds)
{
    std::vector<uint8_t> list = Versions({2, 3});
    EXPECT_TRUE(vpu::ForbidsBuild(list.data(), 8, 3));
    EXPECT_FALSE(vpu::ForbidsBuild(list.data(), 7, 3)) << "a value cut short is not read";
    EXPECT_FALSE(vpu::ForbidsBuild(list.data(), 8, 4));
}

TEST(PermaPatchNote, ValuesAndMatch)
{
    const std::string note =
        "; comment\r\n[Other]\r\nBuild=9\r\n  [permapatch]  \r\n build = 3\r\nProduct=AV_PDA_PALM\r\n"
        "MD5=  00112233445566778899AABBCCDDEEFF\r\nMD5=ffff\r\n";
    EXPECT_EQ("3", vpu::IniTextValue(note, "PermaPatch", "Build"));
    EXPECT_EQ("", vpu::IniTextValue(note, "PermaPatch", "Missing"));
    EXPECT_EQ("9", vpu::IniTextValue(note, "Other", "build"));
    EXPECT_EQ("", vpu::IniTextValue("[PermaPatch]\nBuild", "PermaPatch", "Build"));
    EXPECT_EQ("", vpu::IniTextValue("Build=3\n", "PermaPatch", "Build")) << "outside any group";
    EXPECT_TRUE(vpu::PermaPatchNoteMatches(note, 3, "av_pda_palm", "00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(vpu::PermaPatchNoteMatches(note, 4, "av_pda_palm", "00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(vpu::PermaPatchNoteMatches(note, 3, "av_pda_palm", "ffff0000"));
    EXPECT_FALSE(vpu::PermaPatchNoteMatches("", 3, "av_pda_palm", ""));
}

}  // namespace
