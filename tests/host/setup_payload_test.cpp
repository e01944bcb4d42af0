// The payload of a self-extracting setup: what the maker writes, the stub reads back, and
// no damaged or crafted image gets past the check.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/host/dsa_test_signer.h"
#include "vpu/little_endian.h"
#include "vpu/setup_payload.h"

using namespace vpu;

namespace {

std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// A stand-in program image, two files and the trailer; unsigned.
std::vector<uint8_t> Unsigned(std::vector<SetupFile>* filesOut = nullptr)
{
    std::vector<uint8_t> image(64, 0x90);
    std::vector<SetupFile> files(2);
    files[0].name = "orlin.exe";
    files[0].time = 1262304000;
    files[1].name = "servers.def";
    std::vector<uint8_t> payload;
    EXPECT_TRUE(BuildSetupPayload((uint32_t)image.size(), SetupOffline, files,
                                  {Bytes("MZ installer"), Bytes("[servers]\r\n")}, payload));
    image.insert(image.end(), payload.begin(), payload.end());
    if (filesOut)
        *filesOut = files;
    return image;
}

std::vector<uint8_t> Signed(std::vector<uint8_t> image)
{
    const std::string payload = testing_support::SignDigest(Md5Block(image.data(), image.size()));
    const std::string block = FormatBinarySignedBlock((const uint8_t*)payload.data());
    image.insert(image.end(), block.begin(), block.end());
    return image;
}

}  // namespace

TEST(SetupPayload, SignedImageReadsBackEveryFile)
{
    std::vector<SetupFile> files;
    const std::vector<uint8_t> image = Signed(Unsigned(&files));
    SetupPayload p;
    ASSERT_TRUE(CheckSetupImage(image.data(), image.size(), testing_support::TestKey(), p));
    EXPECT_EQ(p.kind, SetupOffline);
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].name, "orlin.exe");
    EXPECT_EQ(p.files[0].time, 1262304000u);
    EXPECT_EQ(std::string((const char*)image.data() + p.files[0].offset, p.files[0].size), "MZ installer");
    EXPECT_EQ(std::string((const char*)image.data() + p.files[1].offset, p.files[1].size), "[servers]\r\n");
    EXPECT_EQ(p.files[1].offset, files[1].offset);
}

TEST(SetupPayload, AnyFlippedByteOrMissingSignatureFails)
{
    const std::vector<uint8_t> good = Signed(Unsigned());
    SetupPayload p;
    for (size_t i = 0; i < good.size(); i++) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(CheckSetupImage(bad.data(), bad.size(), testing_support::TestKey(), p)) << "byte " << i;
    }
    const std::vector<uint8_t> plain = Unsigned();
    EXPECT_FALSE(CheckSetupImage(plain.data(), plain.size(), testing_support::TestKey(), p));
    // A digest block proves nothing about the maker.
    std::vector<uint8_t> digest = Unsigned();
    const std::string block = FormatTextDigestBlock(Md5Block(digest.data(), digest.size()));
    digest.insert(digest.end(), block.begin(), block.end());
    EXPECT_FALSE(CheckSetupImage(digest.data(), digest.size(), testing_support::TestKey(), p));
    EXPECT_FALSE(CheckSetupImage(nullptr, 0, testing_support::TestKey(), p));
}

TEST(SetupPayload, ParseRefusesCraftedDirectories)
{
    // Offsets into the unsigned image: the trailer is the last 24 bytes, the first entry's
    // name length starts the directory.
    std::vector<SetupFile> files;
    const std::vector<uint8_t> base = Unsigned(&files);
    const size_t trailer = base.size() - 24;
    const size_t directory = GetU32LE(&base[trailer + 4]);
    const size_t entryOffset = directory + 4 + files[0].name.size();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"payload start after the directory", trailer, 0x7FFFFFF0},
        {"directory past the trailer", trailer + 4, (uint32_t)trailer + 1},
        {"more files than entries", trailer + 8, 3},
        {"too many files", trailer + 8, kSetupMaxFiles + 1},
        {"unknown kind", trailer + 12, 3},
        {"name longer than the directory", directory, 0x100},
        {"empty name", directory, 0},
        {"file before the payload", entryOffset, 10},
        {"file running into the directory", entryOffset + 4, 0xFFFFFFF0},
    };
    SetupPayload p;
    ASSERT_TRUE(ParseSetupPayload(base.data(), base.size(), p));
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = base;
        PutU32LE(&bad[c.at], c.value);
        EXPECT_FALSE(ParseSetupPayload(bad.data(), bad.size(), p)) << c.what;
    }
    // Names as long as "orlin.exe", so that the rest of the directory stays in place.
    for (const char* name : {"..\\orlin.", "c:orlin.e", "orlin exe", "orlin/exe"}) {
        std::vector<uint8_t> bad = base;
        memcpy(&bad[directory + 4], name, 9);
        EXPECT_FALSE(ParseSetupPayload(bad.data(), bad.size(), p)) << name;
    }
    std::vector<uint8_t> noMagic = base;
    noMagic.back() ^= 1;
    EXPECT_FALSE(ParseSetupPayload(noMagic.data(), noMagic.size(), p));
    EXPECT_FALSE(ParseSetupPayload(base.data(), 10, p));
}

TEST(SetupPayload, BuilderRefusesNamesAndKinds)
{
    std::vector<uint8_t> out;
    for (const char* name : {"", ".", "..", "sub\\orlin.exe", "a/b", "c:orlin.exe", "name with blank"}) {
        std::vector<SetupFile> files(1);
        files[0].name = name;
        EXPECT_FALSE(BuildSetupPayload(64, SetupWeb, files, {Bytes("x")}, out)) << name;
    }
    std::vector<SetupFile> twice(2);
    twice[0].name = "servers.def";
    twice[1].name = "SERVERS.DEF";
    EXPECT_FALSE(BuildSetupPayload(64, SetupWeb, twice, {Bytes("a"), Bytes("b")}, out));
    std::vector<SetupFile> one(1);
    one[0].name = "orlin.exe";
    EXPECT_FALSE(BuildSetupPayload(64, 0, one, {Bytes("a")}, out));
    EXPECT_TRUE(BuildSetupPayload(64, SetupWeb, one, {Bytes("a")}, out));
}
