/*
 * Turns short description texts into part, product and server definitions and a complete server
 * tree, and checks the resulting bytes and files. Each test writes its text to a scratch file,
 * loads it into the fixture's Description and hands that to a reader, whose records go on to a
 * builder or formatter. Chunk content is taken apart again one level at a time, so nested records
 * need a second pass over the bytes of the outer chunk. Packages are signed with the private key
 * that the fixture loads first.
 */
#include "tools/vputool/definitions.h"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "tools/vputool/package_maker.h"
#include "tools/vputool/server_definitions.h"
#include "tools/vputool/server_tree.h"
#include "tools/vputool/tests/test_files.h"
#include "vpu/chunk_sequence.h"
#include "vpu/difference_apply.h"
#include "vpu/full_package.h"
#include "vpu/signature.h"

namespace vputool {
namespace {

// Chunks of one level, by tag, in file order.
std::multimap<uint32_t, std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& content)
{
    // A multimap, because a tag may repeat at one level, as PKG2 does for two packages. The bytes
    // are copied, so the result stays valid after content is gone.
    std::multimap<uint32_t, std::vector<uint8_t>> out;
    // A failed walk marks the test as failed but still returns the chunks gathered up to that
    // point.
    EXPECT_TRUE(vpu::WalkChunks(content.data(), (uint32_t)content.size(),
                                [&](uint32_t tag, const uint8_t* data, uint32_t length, vpu::MemoryStream&) {
                                    out.emplace(tag, std::vector<uint8_t>(data, data + length));
                                    return true;
                                }));
    return out;
}

std::string Text(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

uint32_t U32(const std::vector<uint8_t>& v, size_t at = 0)
{
    // Little-endian: bytes 07 01 00 00 give 263. The top byte is widened first, since shifting it
    // as an int could reach the sign bit. The caller must make sure that four bytes follow at.
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | (uint32_t)v[at + 3] << 24;
}

class Descriptions : public ::testing::Test {
protected:
    // Without the private key every test here is skipped, also those that sign nothing, because a
    // skip in SetUp keeps the test body from running. A key that is there but does not load is a
    // failure.
    void SetUp() override
    {
        struct stat st;
        if (stat(VPU_PRIVATE_KEY, &st) != 0)
            GTEST_SKIP() << "no private key beside the build's public key";
        ASSERT_TRUE(signer_.Load(VPU_PRIVATE_KEY));
    }
    // Description reads from a path, so the text goes through a file; the result tells only
    // whether that first step succeeded, before a reader looks at the meaning.
    bool Load(const std::string& text)
    {
        PutFile(dir_.Path("desc.txt"), text);
        return desc_.Load(dir_.Path("desc.txt"));
    }

    DsaSigner signer_;
    ScratchDir dir_;
    Description desc_;
};

TEST_F(Descriptions, ProductAndPartFilesCarryTheFactsOfTheirFiles)
{
    std::vector<uint8_t> full, diff, partFile;
    ASSERT_TRUE(MakeFullPackage(NoiseBytes(1000, 1), &signer_, full));
    PutFile(dir_.Path("av_pda_palm-7.vpu"), full);
    // Filler is enough for the difference, as only its length of 321 is looked at below.
    PutFile(dir_.Path("av_pda_palm-7-6.vpu"), std::vector<uint8_t>(321, 1));

    // Covers both sources of facts: versions 7 and 6 name files to be measured, while version 5
    // and the second package state theirs outright. The 80 hex digits stand for a 40-byte
    // signature.
    ASSERT_TRUE(Load("package av_pda_palm   # program files\n"
                     "  full 7 av_pda_palm-7.vpu\n"
                     "  diff 6 av_pda_palm-7-6.vpu\n"
                     "  diff 5 size=0x10\n"
                     "  chunk XTRA 0102\n"
                     "end\n"
                     "package orlin\n  full 3 size=99 signature=" + std::string(80, 'a') + "\n"));
    std::vector<PackageRecord> packages;
    ASSERT_TRUE(ReadPartDescription(desc_, packages));
    std::vector<uint8_t> content = BuildPartContent(packages);
    auto top = Chunks(content);
    ASSERT_EQ(2u, top.count(vpu::ChunkTag("PKG2")));
    auto rec = Chunks(top.find(vpu::ChunkTag("PKG2"))->second);
    EXPECT_EQ("av_pda_palm", Text(rec.find(vpu::ChunkTag("NAME"))->second));
    vpu::SignatureBlock block;
    ASSERT_TRUE(FindBlock(full, block));
    // The recorded signature is the first 40 bytes of the payload in the package's own signature
    // block.
    EXPECT_EQ(std::vector<uint8_t>(block.payload, block.payload + 40), rec.find(vpu::ChunkTag("SIGF"))->second);
    std::vector<uint8_t> vers = rec.find(vpu::ChunkTag("VERS"))->second;
    // Three pairs of version and size, 8 bytes each, with the full package first: 7 with its file
    // size, 6 with 321, and 5 with 16 from the text's 0x10.
    ASSERT_EQ(24u, vers.size());
    EXPECT_EQ(7u, U32(vers, 0));
    EXPECT_EQ(full.size(), U32(vers, 4));
    EXPECT_EQ(6u, U32(vers, 8));
    EXPECT_EQ(321u, U32(vers, 12));
    EXPECT_EQ(5u, U32(vers, 16));
    EXPECT_EQ(16u, U32(vers, 20));
    EXPECT_EQ((std::vector<uint8_t>{1, 2}), rec.find(vpu::ChunkTag("XTRA"))->second);

    ASSERT_TRUE(MakeFullPackage(content, &signer_, partFile));
    PutFile(dir_.Path("part-prg_av_pda_palm-5.vpu"), partFile);
    // The program part takes length and signature from its file but its time from the text, and
    // the news part names no file at all. The "end" closes the part, so that ZZZZ lands at product
    // level, where it is counted below.
    ASSERT_TRUE(Load("forbid 1 0x3\n"
                     "part program prg_av_pda_palm 5 part-prg_av_pda_palm-5.vpu time=1234\n"
                     "part news news_x 2 length=10\n"
                     "end\nchunk ZZZZ\n"));
    ProductRecord product;
    ASSERT_TRUE(ReadProductDescription(desc_, product));
    auto prod = Chunks(BuildProductContent(product));
    std::vector<uint8_t> forb = prod.find(vpu::ChunkTag("FORB"))->second;
    // The two forbidden numbers take four bytes each, so the second, 0x3, starts at offset 4.
    ASSERT_EQ(8u, forb.size());
    EXPECT_EQ(3u, U32(forb, 4));
    EXPECT_EQ(1u, prod.count(vpu::ChunkTag("ZZZZ")));
    auto part = Chunks(prod.find(vpu::ChunkTag("PART"))->second);
    EXPECT_EQ("program", Text(part.find(vpu::ChunkTag("TYPE"))->second));
    EXPECT_EQ(5u, U32(part.find(vpu::ChunkTag("VERS"))->second));
    EXPECT_EQ(partFile.size(), U32(part.find(vpu::ChunkTag("FLEN"))->second));
    EXPECT_EQ(1234u, U32(part.find(vpu::ChunkTag("FTIM"))->second));
    ASSERT_TRUE(FindBlock(partFile, block));
    EXPECT_EQ(std::vector<uint8_t>(block.payload, block.payload + 40), part.find(vpu::ChunkTag("FSIG"))->second);
}

TEST_F(Descriptions, MistakesAreRefusedWithTheirLine)
{
    // Each text has one mistake. The size 0x100000000 is the first value that no longer fits 32
    // bits, and "abc" is far short of the 80 digits of a signature.
    const char* parts[] = {
        "full 7 size=1\n",                        // outside a package
        "package a\n diff 6 size=1\n",            // diff before full
        "package a\n full 7 size=1\n full 6 size=2\n",
        "package a\n",                            // no versions
        "package a\n full seven size=1\n",
        "package a\n full 7 size=0x100000000\n",
        "package a\n full 7 missing.vpu\n",
        "package a\n full 7 size=1 signature=abc\n",
        "package a\n full 7 size=1 colour=red\n",
        "package a\n chunk TOOLONG\n",
        "packages a\n",
    };
    for (const char* text : parts) {
        // Loading has to succeed, which shows that the refusal comes from the reader. The record
        // is new in each round, so nothing carries over from the text before.
        ASSERT_TRUE(Load(text));
        std::vector<PackageRecord> packages;
        EXPECT_FALSE(ReadPartDescription(desc_, packages)) << text;
    }
    const char* products[] = {
        "forbid\n", "forbid x\n", "part program name\n", "part program name 5 nofile.vpu\n",
        "part program name 5 signature=zz\n", "end 1\n",
    };
    for (const char* text : products) {
        ASSERT_TRUE(Load(text));
        ProductRecord product;
        EXPECT_FALSE(ReadProductDescription(desc_, product)) << text;
    }
    // Besides absent or malformed values and an unknown key, these pin the address rules: ftp is
    // refused, the scheme must be in lower case, and stats needs a full address, not just a path.
    const char* servers[] = {"server main\n", "maintenance\n", "server a http://x available=yes\n",
                             "server a http://x weight=1\n", "server a ftp://x\n", "server a HTTPS://x\n",
                             "server a https://x stats=/stats\n", "server a https://x stats=ftp://x/s\n"};
    for (const char* text : servers) {
        ASSERT_TRUE(Load(text));
        ServerDefinitions defs;
        EXPECT_FALSE(ReadServerDescription(desc_, defs)) << text;
    }
}

TEST_F(Descriptions, ServerAddressesOfEachKindTheInstallerTakes)
{
    // Takes https, http with a port, a file address and a bare drive path. The trailing slash of
    // the first must survive unchanged.
    ASSERT_TRUE(Load("server a https://updates.example.com/pda/ stats=https://updates.example.com/stats\n"
                     "server b http://h:8080/pda\nserver c file://C:/pda\nserver d C:\\pda\n"));
    ServerDefinitions defs;
    ASSERT_TRUE(ReadServerDescription(desc_, defs));
    ASSERT_EQ(4u, defs.servers.size());
    EXPECT_EQ("https://updates.example.com/pda/", defs.servers[0].url);
    EXPECT_EQ("https://updates.example.com/stats", defs.servers[0].stats);
}

TEST_F(Descriptions, ServerListIsTheInstallersIni)
{
    ASSERT_TRUE(Load("maintenance 1\n"
                     "server main http://127.0.0.1:8080/upd stats=http://127.0.0.1:8080/stats\n"
                     "server spare http://127.0.0.1:8081 products=av_pda_palm,other available=0\n"));
    ServerDefinitions defs;
    ASSERT_TRUE(ReadServerDescription(desc_, defs));
    // Lines end in CR LF and sections count from 0. The keys stats and products appear only where
    // given, while available is written for both servers and is 1 when the text leaves it out.
    EXPECT_EQ("[servers]\r\nmaintenance=1\r\ncount=2\r\n"
              "\r\n[server0]\r\nname=main\r\nurl=http://127.0.0.1:8080/upd\r\n"
              "stats=http://127.0.0.1:8080/stats\r\navailable=1\r\n"
              "\r\n[server1]\r\nname=spare\r\nurl=http://127.0.0.1:8081\r\n"
              "products=av_pda_palm,other\r\navailable=0\r\n",
              FormatServerDefinitions(defs));
}

TEST_F(Descriptions, TreeHoldsEveryFileTheInstallerFetches)
{
    PutFile(dir_.Path("a5"), ProgramLikeBytes(20000, 5, 0));
    PutFile(dir_.Path("a6"), ProgramLikeBytes(21000, 5, 4));
    PutFile(dir_.Path("a7"), ProgramLikeBytes(22000, 5, 8));
    PutFile(dir_.Path("prc"), NoiseBytes(300, 2));
    PutFile(dir_.Path("setup"), NoiseBytes(4000, 3));
    // Versions are listed as 7, 5, 6 on purpose: the differences expected below, 7-6 and 6-5, come
    // out only if they are sorted first. The file names also show 0x1A written as "1a" and "Orlin"
    // in lower case.
    ASSERT_TRUE(Load("time 1700000000\n"
                     "server main http://127.0.0.1:1/\n"
                     "part program prg_av_pda_palm 5\n"
                     "package av_pda_palm\n"
                     "version 7 a7 prc\nversion 5 a5 prc\nversion 6 a6 prc\n"
                     "part setup setup_av_pda_palm 0x1A\n"
                     "package Orlin fulls=newest\nversion 3 setup\n"
                     "package vantry_av_pda_palm\nversion 3 setup\n"));
    std::string out = dir_.Path("srv");
    ASSERT_TRUE(WriteServerTree(desc_, out, signer_));

    for (const char* name : {"servers.def", "prod-av_pda_palm.vpu", "part-prg_av_pda_palm-5.vpu",
                             "part-setup_av_pda_palm-1a.vpu", "av_pda_palm-7.vpu", "av_pda_palm-6.vpu",
                             "av_pda_palm-5.vpu", "av_pda_palm-7-6.vpu", "av_pda_palm-6-5.vpu", "orlin-3.vpu"}) {
        std::string path = out + "/" + name;
        EXPECT_TRUE(vpu::VerifyFile(path, nullptr, vpu::SignatureSigned)) << name;
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st)) << name;
        // The description's time line sets the modification time of each listed file, and the
        // stamps hold the same number as decimal text with a newline.
        EXPECT_EQ(1700000000, st.st_mtime) << name;
    }
    EXPECT_EQ("1700000000\n", Text(GetFile(out + "/servers.def.stamp")));
    EXPECT_EQ("1700000000\n", Text(GetFile(out + "/prod-av_pda_palm.vpu.stamp")));

    // The chain 5 -> 6 -> 7 rebuilds the newest full package exactly.
    std::string work = dir_.Path("av_pda_palm-6.vpu");
    // The rebuilt version 6 goes outside the tree, so the second step works on this result and not
    // on the published package 6.
    ASSERT_TRUE(vpu::RebuildFromDifference(out + "/av_pda_palm-5.vpu", out + "/av_pda_palm-6-5.vpu", work));
    ASSERT_TRUE(vpu::RebuildFromDifference(work, out + "/av_pda_palm-7-6.vpu", dir_.Path("seven.vpu")));
    EXPECT_EQ(GetFile(out + "/av_pda_palm-7.vpu"), GetFile(dir_.Path("seven.vpu")));

    // The part file lists versions newest first with the sizes of what is published.
    std::vector<uint8_t> content;
    ASSERT_TRUE(vpu::LoadFullPackage(out + "/part-prg_av_pda_palm-5.vpu", content));
    // Chunks copies its data, so rec outlives the temporary outer map.
    auto rec = Chunks(Chunks(content).find(vpu::ChunkTag("PKG2"))->second);
    std::vector<uint8_t> vers = rec.find(vpu::ChunkTag("VERS"))->second;
    ASSERT_EQ(24u, vers.size());
    EXPECT_EQ(7u, U32(vers, 0));
    EXPECT_EQ(GetFile(out + "/av_pda_palm-7.vpu").size(), U32(vers, 4));
    EXPECT_EQ(6u, U32(vers, 8));
    // An older version is listed with the size of the difference that leads from it to the next
    // one, not of its own full package: 6 goes with 7-6.
    EXPECT_EQ(GetFile(out + "/av_pda_palm-7-6.vpu").size(), U32(vers, 12));
    EXPECT_EQ(5u, U32(vers, 16));
    struct stat st;
    EXPECT_NE(0, stat((out + "/orlin-2.vpu").c_str(), &st));

    // A description that names a missing input writes nothing.
    ASSERT_TRUE(Load("server main http://127.0.0.1:1/\npart program p 1\npackage x\nversion 1 nothere\n"));
    // The missing input has to be noticed before servers.def is written, so its absence is checked
    // as well as the false result.
    EXPECT_FALSE(WriteServerTree(desc_, dir_.Path("srv2"), signer_));
    EXPECT_NE(0, stat((dir_.Path("srv2") + "/servers.def").c_str(), &st));
}

}  // namespace
}  // namespace vputool
