// The payload of a self-extracting setup: what the maker writes, the stub reads back, and
// no damaged or crafted image gets past the check.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/host/dsa_test_signer.h"
#include "vpu/full_package.h"
#include "vpu/little_endian.h"
#include "vpu/setup_payload.h"

using namespace vpu;

namespace {

// The length comes from strlen, so the text must hold no NUL byte, and the terminating NUL is left
// out: Bytes("x") gives one byte.
std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// A stand-in program image, two files and the trailer; unsigned.
std::vector<uint8_t> Unsigned(std::vector<SetupFile>* filesOut = nullptr)
{
    // BuildSetupPayload is given this length, and the offsets it records count from the start of
    // the whole image, so the payload has to be appended directly at byte 64. Anything put in
    // between would shift every file away from its recorded offset.
    std::vector<uint8_t> image(64, 0x90);
    std::vector<SetupFile> files(2);
    files[0].name = "orlin.exe";
    files[0].time = 1262304000;
    files[1].name = "servers.def";
    std::vector<uint8_t> payload;
    // The builder fills in the offset and the two sizes of the entries in files. The copy for
    // filesOut is therefore made after this call, and tests that craft images use those values to
    // find the bytes they change.
    EXPECT_TRUE(BuildSetupPayload((uint32_t)image.size(), SetupOffline, files,
                                  {Bytes("MZ installer"), Bytes("[servers]\r\n")}, payload));
    image.insert(image.end(), payload.begin(), payload.end());
    if (filesOut)
        *filesOut = files;
    return image;
}

std::vector<uint8_t> Signed(std::vector<uint8_t> image)
{
    // The binary digest covers every byte of program and payload, so the block can only be
    // appended once the image is complete. It adds 48 bytes: the 40 of the signature and an 8 byte
    // marker.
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
    // The check works from the end of the image: the signature block comes last, and the 24 byte
    // trailer in front of it leads to the directory. ASSERT is used because the lines below read
    // entries that exist only after success.
    ASSERT_TRUE(CheckSetupImage(image.data(), image.size(), testing_support::TestKey(), p));
    EXPECT_EQ(p.kind, SetupOffline);
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].name, "orlin.exe");
    EXPECT_EQ(p.files[0].time, 1262304000u);
    std::vector<uint8_t> out;
    ASSERT_TRUE(UnpackSetupFile(image.data(), p.files[0], out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "MZ installer");
    // The same vector is passed again without clearing it, so the comparison below also shows that
    // unpacking replaces the old content instead of adding to it.
    ASSERT_TRUE(UnpackSetupFile(image.data(), p.files[1], out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "[servers]\r\n");
    // The offset read back is the one the builder reported, counted in the whole image.
    EXPECT_EQ(p.files[1].offset, files[1].offset);
}

namespace {

// A setup carrying one compressible file, one that does not compress and an empty one.
std::vector<uint8_t> Mixed(std::vector<uint8_t>& text, std::vector<uint8_t>& noise, std::vector<SetupFile>& files)
{
    // The literal has 16 characters before its NUL, so the index modulo 16 repeats the text
    // without ever picking up the NUL. 3000 bytes of such repetition shrink to a small stream.
    text.clear();
    for (int i = 0; i < 3000; i++)
        text.push_back((uint8_t)"MZ program text "[i % 16]);
    noise.clear();
    // A linear congruential generator with a fixed seed gives the same bytes on every run. The
    // product wraps at 32 bits, as unsigned arithmetic does, and the shift by 24 takes only the
    // top byte, since the low bits of such a generator repeat in short cycles.
    uint32_t x = 1;
    for (int i = 0; i < 500; i++)
        noise.push_back((uint8_t)((x = x * 1103515245u + 12345u) >> 24));
    // assign drops whatever entries the caller passed in and leaves three fresh ones, matching the
    // three contents given to the builder by position.
    files.assign(3, SetupFile());
    files[0].name = "orlin.exe";
    files[1].name = "noise.bin";
    files[2].name = "empty.txt";
    std::vector<uint8_t> image(64, 0x90), payload;
    EXPECT_TRUE(BuildSetupPayload(64, SetupOffline, files, {text, noise, {}}, payload));
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

}  // namespace

TEST(SetupPayload, FilesTravelCompressedWhereThatIsSmaller)
{
    std::vector<uint8_t> text, noise, out;
    std::vector<SetupFile> files;
    const std::vector<uint8_t> image = Signed(Mixed(text, noise, files));
    SetupPayload p;
    ASSERT_TRUE(CheckSetupImage(image.data(), image.size(), testing_support::TestKey(), p));
    ASSERT_EQ(p.files.size(), 3u);
    // 3000 repeating bytes must come down to fewer than 200, which shows that the entry was really
    // compressed and not kept as itself.
    EXPECT_LT(p.files[0].stored, 200u);
    EXPECT_EQ(p.files[0].size, text.size());
    EXPECT_EQ(p.files[1].stored, noise.size());  // kept as itself
    EXPECT_EQ(p.files[2].stored, 0u);
    // The null pointer stands for the empty file: the loop compares its result with an empty
    // vector. As out still holds the noise from the pass before, this also shows that an empty
    // file clears it.
    const std::vector<uint8_t>* want[] = {&text, &noise, nullptr};
    for (size_t i = 0; i < 3; i++) {
        ASSERT_TRUE(UnpackSetupFile(image.data(), p.files[i], out)) << i;
        EXPECT_EQ(out, want[i] ? *want[i] : std::vector<uint8_t>()) << i;
    }
}

TEST(SetupPayload, DamagedOrMisstatedStreamsUnpackToNothing)
{
    std::vector<uint8_t> text, noise, out;
    std::vector<SetupFile> files;
    const std::vector<uint8_t> image = Mixed(text, noise, files);
    SetupPayload p;
    // The unsigned image goes to the parser directly. Through CheckSetupImage each changed byte
    // would already fail on the signature, and the unpacking itself would never be tried.
    ASSERT_TRUE(ParseSetupPayload(image.data(), image.size(), p));
    const SetupFile good = p.files[0];
    // Each byte of the stream flipped in turn: zlib's check or the size catches every one.
    for (uint32_t i = 0; i < good.stored; i++) {
        std::vector<uint8_t> bad = image;
        bad[good.offset + i] ^= 0x04;
        // One byte is put in first, so that finding out empty afterwards proves that the failing
        // call cleared it.
        out.assign(1, 0);
        EXPECT_FALSE(UnpackSetupFile(bad.data(), good, out)) << "byte " << i;
        EXPECT_TRUE(out.empty());
    }
    // These cases leave the image alone and misstate the entry instead. The true size is 3000, so
    // 2999 and 3001 must both fail although the stream itself is whole. Cutting four bytes removes
    // just the checksum at the end of a zlib stream, after all the data. Stored 3001 against size
    // 3000 breaks the rule that a stored form is never larger than its file.
    struct Case {
        const char* what;
        uint32_t stored, size;
    } cases[] = {
        {"size one short", good.stored, good.size - 1},
        {"size one long", good.stored, good.size + 1},
        {"stream cut short", good.stored - 4, good.size},
        {"size far beyond what the stream can hold", good.stored, 0x0FFFFFFF},
        {"size beyond the limit", good.stored, kSetupMaxUnpacked + 1},
        {"stored larger than size", good.size + 1, good.size},
    };
    for (const Case& c : cases) {
        SetupFile f = good;
        f.stored = c.stored;
        f.size = c.size;
        EXPECT_FALSE(UnpackSetupFile(image.data(), f, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(SetupPayload, ParseRefusesOversizedFiles)
{
    std::vector<uint8_t> text, noise;
    std::vector<SetupFile> files;
    const std::vector<uint8_t> base = Mixed(text, noise, files);
    // The second field of the 24 byte trailer gives the position of the directory in the image.
    const size_t directory = GetU32LE(&base[base.size() - 24 + 4]);
    // An entry is the name length (4 bytes), the name, then the offset, the stored size, the
    // unpacked size and one more field of 4 bytes each. For the 9 characters of "orlin.exe" the
    // stored size lies at directory + 4 + 9 + 4, which is directory + 17.
    const size_t firstStored = directory + 4 + files[0].name.size() + 4;
    // From the first stored size, 12 bytes lead over the last three fields of that entry to the
    // second entry at directory + 29.
    const size_t secondSize = firstStored + 12 + 4 + files[1].name.size() + 8;  // length, name, offset, stored
    SetupPayload p;
    ASSERT_TRUE(ParseSetupPayload(base.data(), base.size(), p));
    // Checks the arithmetic above: the field must read 500, the length of the noise. If the layout
    // changed, the cases below would otherwise overwrite some other field and might be refused for
    // the wrong reason.
    ASSERT_EQ(GetU32LE(&base[secondSize]), noise.size());
    // Each value lies just one past what is allowed. In the last case the second file alone stays
    // within the limit, but 3000 + (kSetupMaxUnpacked - 3000 + 1) is one too many, so the parser
    // has to add up the sizes of all files.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"stored larger than the file", firstStored, (uint32_t)text.size() + 1},
        {"one file beyond the limit", firstStored + 4, kSetupMaxUnpacked + 1},
        {"all files together beyond the limit", secondSize, kSetupMaxUnpacked - (uint32_t)text.size() + 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = base;
        PutU32LE(&bad[c.at], c.value);
        EXPECT_FALSE(ParseSetupPayload(bad.data(), bad.size(), p)) << c.what;
    }
}

TEST(SetupPayload, AnyFlippedByteOrMissingSignatureFails)
{
    const std::vector<uint8_t> good = Signed(Unsigned());
    SetupPayload p;
    // The loop runs over program, payload and signature block alike. A flip in the first two
    // changes the digest, one in the 40 signature bytes spoils the signature, and one in the
    // marker leaves no block to find.
    for (size_t i = 0; i < good.size(); i++) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(CheckSetupImage(bad.data(), bad.size(), testing_support::TestKey(), p)) << "byte " << i;
    }
    const std::vector<uint8_t> plain = Unsigned();
    EXPECT_FALSE(CheckSetupImage(plain.data(), plain.size(), testing_support::TestKey(), p));
    // A digest block proves nothing about the maker.
    std::vector<uint8_t> digest = Unsigned();
    // The digest here is correct, and anyone can compute it without a key; only a signed block may
    // pass.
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
    // Read from the built image and not computed, so the offsets below hold however long the
    // stored files turn out to be.
    const size_t directory = GetU32LE(&base[trailer + 4]);
    // Skips the name length and the name, which leads to the offset field; the stored size follows
    // at + 4 and the unpacked size at + 8.
    const size_t entryOffset = directory + 4 + files[0].name.size();
    // Each case overwrites one 32-bit field of a good image. In the trailer these are the payload
    // start at 0, the directory at 4, the file count at 8 and the kind at 12. The stored size
    // 0xFFFFFFF0 also tests for overflow: added to an offset of 64 it wraps to 48 in 32 bits,
    // which would look like a small, valid end.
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
    // The unchanged image must parse first, so that each refusal below is due to the one changed
    // field.
    ASSERT_TRUE(ParseSetupPayload(base.data(), base.size(), p));
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = base;
        PutU32LE(&bad[c.at], c.value);
        EXPECT_FALSE(ParseSetupPayload(bad.data(), bad.size(), p)) << c.what;
    }
    // A file whose stored bytes are in range for its size but not for the image: running
    // into the directory, starting there, or running past the end of the image.
    const struct {
        // The first span ends at directory + 1, a single byte too far. The last one has equal
        // stored and unpacked sizes, so only its position can give it away.
        const char* what;
        uint32_t offset, stored, size;
    } spans[] = {
        {"into the directory", (uint32_t)directory - files[0].stored + 1, files[0].stored, files[0].size},
        {"from the directory on", (uint32_t)directory, files[0].stored, files[0].size},
        {"past the end of the image", (uint32_t)directory, 0x10000, 0x10000},
    };
    for (const auto& c : spans) {
        std::vector<uint8_t> bad = base;
        PutU32LE(&bad[entryOffset], c.offset);
        PutU32LE(&bad[entryOffset + 4], c.stored);
        PutU32LE(&bad[entryOffset + 8], c.size);
        EXPECT_FALSE(ParseSetupPayload(bad.data(), bad.size(), p)) << c.what;
    }
    // Names as long as "orlin.exe", so that the rest of the directory stays in place.
    for (const char* name : {"..\\orlin.", "c:orlin.e", "orlin exe", "orlin/exe"}) {
        std::vector<uint8_t> bad = base;
        // Copies the nine characters without a NUL, as the length in front of the name still says
        // 9.
        memcpy(&bad[directory + 4], name, 9);
        EXPECT_FALSE(ParseSetupPayload(bad.data(), bad.size(), p)) << name;
    }
    std::vector<uint8_t> noMagic = base;
    // The magic closes the trailer, so the last byte of the unsigned image belongs to it.
    noMagic.back() ^= 1;
    EXPECT_FALSE(ParseSetupPayload(noMagic.data(), noMagic.size(), p));
    // Ten bytes cannot hold the 24 byte trailer, so the size must be checked before the trailer is
    // read.
    EXPECT_FALSE(ParseSetupPayload(base.data(), 10, p));
}

// What the fuzz target found while a stream was bounded by its offset alone: one file at
// offset 0 with 55 stored bytes in an image of 54, the directory at 0.
TEST(SetupPayload, ParseRefusesTheFuzzersStreamPastTheImage)
{
    static const uint8_t image[] = {
        0x0a, 0x00, 0x00, 0x00, 0x7a, 0x2e, 0x55, 0x43, 0x56, 0x53, 0x45, 0x54, 0x55, 0x50, 0x00, 0x00,
        0x00, 0x00, 0x37, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0xef, 0xff, 0xff, 0xff, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x43, 0x56,
        0x53, 0x45, 0x54, 0x55, 0x50, 0x32,
    };
    SetupPayload p;
    EXPECT_FALSE(ParseSetupPayload(image, sizeof image, p));
}

TEST(SetupPayload, BuilderRefusesNamesAndKinds)
{
    std::vector<uint8_t> out;
    // The names refused here are the empty one, the two directory names, those with a path
    // separator or a drive, and one with a blank. An unpacked file can thus not land outside the
    // folder it is meant for.
    for (const char* name : {"", ".", "..", "sub\\orlin.exe", "a/b", "c:orlin.exe", "name with blank"}) {
        std::vector<SetupFile> files(1);
        files[0].name = name;
        EXPECT_FALSE(BuildSetupPayload(64, SetupWeb, files, {Bytes("x")}, out)) << name;
    }
    std::vector<SetupFile> twice(2);
    twice[0].name = "servers.def";
    // Windows file names ignore case, so both entries would be written to the same file.
    twice[1].name = "SERVERS.DEF";
    EXPECT_FALSE(BuildSetupPayload(64, SetupWeb, twice, {Bytes("a"), Bytes("b")}, out));
    std::vector<SetupFile> one(1);
    one[0].name = "orlin.exe";
    EXPECT_FALSE(BuildSetupPayload(64, 0, one, {Bytes("a")}, out));
    // The same entry that failed with kind 0 passes with a known kind, so the kind was the reason.
    EXPECT_TRUE(BuildSetupPayload(64, SetupWeb, one, {Bytes("a")}, out));
}

TEST(SetupPayload, InstallerPackageIsTheOneOrlinPackage)
{
    struct Case {
        std::vector<const char*> names;
        // The index in the file list, or -1 when no name fits or more than one does. The version
        // may hold hex digits, as in "1f", while "3x" is refused; other .vpu packages in the list
        // are passed over.
        int expected;
    };
    const Case cases[] = {
        {{"servers.def", "orlin-3.vpu"}, 1},
        {{"orlin-1f.vpu", "av_pda_palm-1.vpu", "prod-av_pda_palm.vpu"}, 0},
        {{"servers.def", "orlin.exe"}, -1},                     // the program alone is no package
        {{"orlin-3.vpu", "orlin-4.vpu"}, -1},                   // which one would be a guess
        {{"orlin-.vpu", "orlin-3x.vpu", "xorlin-3.vpu"}, -1},   // not the tree's names
        {{"orlin-3-2.vpu", "orlin-123456789.vpu"}, -1},         // a difference; too long a version
    };
    for (const Case& c : cases) {
        SetupPayload p;
        for (const char* n : c.names) {
            SetupFile f;
            f.name = n;
            p.files.push_back(f);
        }
        // The first name labels the case in a failure message, so no list may be empty.
        EXPECT_EQ(FindInstallerPackage(p), c.expected) << c.names[0];
    }
}

TEST(SetupPayload, InstallerProgramUnpacksWithinTheBound)
{
    const std::vector<uint8_t> program = Bytes("MZ the installer program");
    std::vector<uint8_t> package, out;
    ASSERT_TRUE(BuildFullPackage(program.data(), program.size(), package));
    // The second argument is the number of bytes unpacked before; here 1000 plus the 24 of the
    // program stays within the limit.
    ASSERT_TRUE(UnpackSetupInstaller(package, 1000, out));
    EXPECT_EQ(out, program);

    // The program's declared length counts with what the payload unpacked already.
    EXPECT_FALSE(UnpackSetupInstaller(package, kSetupMaxUnpacked - program.size() + 1, out));
    EXPECT_TRUE(out.empty());
    std::vector<uint8_t> damaged = package;
    damaged[damaged.size() - 3] ^= 0x40;
    EXPECT_FALSE(UnpackSetupInstaller(damaged, 0, out));
    std::vector<uint8_t> huge = package;
    // The declared length lies at offset 16. A value this near the top of 32 bits must be refused
    // before memory is set aside for it, and a 32-bit sum with it could wrap to a small number.
    PutU32LE(huge.data() + 16, 0xFFFFFFF0u);
    EXPECT_FALSE(UnpackSetupInstaller(huge, 0, out));
    // The first 20 bytes end right behind the length field, so a length is declared but nothing
    // follows it.
    EXPECT_FALSE(UnpackSetupInstaller(std::vector<uint8_t>(package.begin(), package.begin() + 20), 0, out));
    EXPECT_FALSE(UnpackSetupInstaller(std::vector<uint8_t>(), 0, out));
}
