/*
 * Checks the package files and the chunk sequences by building them, reading them back and then
 * damaging them. A full package is written to a file, built in memory and streamed in pieces, and
 * the three results must be byte for byte the same. Damaged bytes go through both the memory
 * reader and the reader that works from a file, so the two must refuse the same input. Difference
 * packages get a similar treatment, and the chunk test walks nested tags and lengths that run past
 * the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "dsa_test_signer.h"
#include "vpu/chunk_sequence.h"
#include "vpu/difference_package.h"
#include "vpu/full_package.h"
#include "vpu/little_endian.h"
#include "vpu/memory_stream.h"
#include "vpu/package_content.h"

using namespace vpu;
using namespace testing_support;

namespace {

// The same size and seed give the same bytes, so a failure can be repeated. In every run of 97
// bytes the first 60 follow a pattern of 13 letters and the other 37 are random, which gives the
// compressor both kinds of input.
std::vector<uint8_t> Sample(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i % 97 < 60 ? 'a' + i % 13 : rng());  // partly compressible
    return v;
}

// The stream reads straight from the vector's memory, so file has to outlive it; here both last
// until the return.
bool ReadFull(const std::vector<uint8_t>& file, std::vector<uint8_t>& content)
{
    MemoryStream s(file.data(), (uint32_t)file.size());
    return ReadFullPackage(s, content);
}

// The reader the rebuild uses on a package that passed its check: from a file, in pieces.
bool LoadChecked(const std::vector<uint8_t>& file, std::vector<uint8_t>& content)
{
    // The name is the same on every call, so the file is written anew first and removed before
    // returning, whether the load worked or not.
    std::string path = TempPath("checked.vpu");
    WriteFileBytes(path, std::string(file.begin(), file.end()));
    bool ok = LoadCheckedFullPackage(path, content);
    remove(path.c_str());
    return ok;
}

}  // namespace

TEST(FullPackage, RoundTripsThroughFileAndMemory)
{
    // Size 0 covers content with no bytes at all, for which data() may even be null.
    for (size_t n : {0u, 1u, 1000u, 300000u}) {
        std::vector<uint8_t> data = Sample(n, (unsigned)n);
        std::string path = TempPath("full.vpu");
        ASSERT_TRUE(WriteFullPackage(path, data.data(), data.size()));
        std::string bytes = ReadFileBytes(path);
        ASSERT_EQ(0, memcmp(bytes.data(), "QDXsetupFPkgFile", 16));
        // The content length stands at 16 and the compressed length at 20, both little-endian, and
        // the compressed data starts at 24. Before signing, the file is therefore exactly 24 bytes
        // longer than its compressed data.
        EXPECT_EQ(n, GetU32LE((const uint8_t*)bytes.data() + 16));
        EXPECT_EQ(bytes.size() - 24, GetU32LE((const uint8_t*)bytes.data() + 20));

        std::vector<uint8_t> built, back;
        ASSERT_TRUE(BuildFullPackage(data.data(), data.size(), built));
        EXPECT_EQ(bytes, std::string(built.begin(), built.end()));

        // Content handed over in pieces of any size is compressed into the same bytes.
        std::string streamed = TempPath("streamed.vpu");
        {
            FullPackageWriter w;
            ASSERT_TRUE(w.Open(streamed, (uint32_t)n));
            size_t at = 0;
            // The pieces grow as 1, 10, 73, 514, 3601, 25210, 176473. For 300000 bytes these make
            // 205882, and the eighth piece is cut to the 94118 that are left. For size 0 the loop
            // adds nothing, and Finish must still write a whole package.
            for (size_t piece = 1; at < n; piece = piece * 7 + 3) {
                size_t k = std::min(piece, n - at);
                ASSERT_TRUE(w.Add(data.data() + at, (uint32_t)k));
                at += k;
            }
            ASSERT_TRUE(w.Finish());
        }
        EXPECT_EQ(bytes, ReadFileBytes(streamed)) << n;
        remove(streamed.c_str());

        // A signature block after the data does not disturb the readers.
        ASSERT_TRUE(SignFileBinary(path));
        ASSERT_TRUE(LoadFullPackage(path, back));
        EXPECT_EQ(data, back);
        // Emptied so that the second reader cannot pass on what the first one left behind.
        back.clear();
        ASSERT_TRUE(LoadCheckedFullPackage(path, back));
        EXPECT_EQ(data, back);
        remove(path.c_str());
    }
}

TEST(FullPackage, StreamedWriterLeavesNoFileUnlessComplete)
{
    std::vector<uint8_t> data = Sample(3000, 3);
    std::string path = TempPath("streamed.vpu");
    {
        FullPackageWriter w;
        ASSERT_TRUE(w.Open(path, 3000));
        ASSERT_TRUE(w.Add(data.data(), 2999));
        // 2999 + 2 is 3001, one more than declared. The refused piece must not count in part
        // either, so Finish still finds 2999 of 3000 bytes.
        EXPECT_FALSE(w.Add(data.data(), 2)) << "past the declared length";
        EXPECT_FALSE(w.Finish()) << "a byte short";
    }
    // The writer's scope has ended, so its destructor has run before the look at the file. A
    // missing file reads as empty.
    EXPECT_TRUE(ReadFileBytes(path).empty());
    {
        FullPackageWriter w;
        ASSERT_TRUE(w.Open(path, 3000));
        // No call fails here; the writer is simply dropped after 1000 bytes, and its destructor is
        // the last chance to clear away the partial file.
        ASSERT_TRUE(w.Add(data.data(), 1000));
    }  // never finished
    EXPECT_TRUE(ReadFileBytes(path).empty());
}

TEST(FullPackage, RejectsDamagedAndTruncatedFiles)
{
    std::vector<uint8_t> data = Sample(5000, 7), good, out;
    ASSERT_TRUE(BuildFullPackage(data.data(), data.size(), good));
    // This also fills out, so the first refusal below has to empty it to pass.
    ASSERT_TRUE(ReadFull(good, out));

    // Every proper prefix fails (the file reader, slower, on every 97th and the last ones).
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(ReadFull(cut, out)) << n;
        EXPECT_TRUE(out.empty());
        // The second condition picks the three longest prefixes, those short by one to three
        // bytes, where just the end of the checksum is missing.
        if (n % 97 == 0 || n + 4 > good.size()) {
            EXPECT_FALSE(LoadChecked(cut, out)) << n;
            EXPECT_TRUE(out.empty());
        }
    }

    // The value column is not used for the magic row, which flips one bit of byte 3 instead.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;  // written as 32-bit LE, or one byte XOR when offset >= 24
    } cases[] = {
        {"magic", 0, 0},
        {"content length smaller than the data", 16, 4999},
        {"content length beyond any stream of this size", 16, 0xFFFFFFF0u},
        {"compressed length beyond the file", 20, (uint32_t)good.size()},
        {"compressed byte", 40, 0x55},
        {"adler checksum", good.size() - 2, 0x01},
    };
    for (const Case& c : cases) {
        // Each row damages its own copy, so one kind of damage cannot hide behind another.
        std::vector<uint8_t> bad = good;
        if (c.offset == 0)
            bad[3] ^= 0x20;
        else if (c.offset < 24)
            PutU32LE(bad.data() + c.offset, c.value);
        else
            bad[c.offset] ^= (uint8_t)c.value;
        EXPECT_FALSE(ReadFull(bad, out)) << c.what;
        EXPECT_FALSE(LoadChecked(bad, out)) << c.what;
    }

    // A content length larger than needed still loads; the length is zlib's.
    std::vector<uint8_t> roomy = good;
    // The header claims 6000 bytes while the stream unpacks to 5000. The field acts as an upper
    // bound, and out must end up with the real 5000.
    PutU32LE(roomy.data() + 16, 6000);
    ASSERT_TRUE(ReadFull(roomy, out));
    EXPECT_EQ(data, out);
    ASSERT_TRUE(LoadChecked(roomy, out));
    EXPECT_EQ(data, out);

    // A content length that no 32-bit process can hold in one block is refused, even
    // when the compressed data is long enough to fill it by the deflate ratio.
    std::vector<uint8_t> huge = good;
    // Deflate expands at most about 1032 to 1, and 0xFFFFFFF0 / 1032 is 4161790, so this many
    // added zero bytes make the claimed length look possible. A check of the ratio alone would let
    // it through.
    huge.resize(huge.size() + (0xFFFFFFF0u / 1032) + 1);
    PutU32LE(huge.data() + 16, 0xFFFFFFF0u);
    // The compressed length has to take in the added bytes, or the claim would not be backed by
    // data and the case would test something else.
    PutU32LE(huge.data() + 20, (uint32_t)(huge.size() - 24));
    EXPECT_FALSE(ReadFull(huge, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(LoadChecked(huge, out));
    EXPECT_TRUE(out.empty());

    EXPECT_FALSE(LoadFullPackage(TempPath("missing.vpu"), out));
}

TEST(PackageContent, CutsSlicesInsideTheContent)
{
    std::vector<uint8_t> data = Sample(4096, 3);
    std::string pkg = TempPath("content.vpu"), target = TempPath("slice.bin");
    ASSERT_TRUE(WriteFullPackage(pkg, data.data(), data.size()));
    PackageContent c;
    ASSERT_TRUE(c.Load(pkg));
    ASSERT_EQ(4096u, c.Length());

    ASSERT_TRUE(c.WriteSlice(target, 100, 200));
    EXPECT_EQ(std::string(data.begin() + 100, data.begin() + 300), ReadFileBytes(target));
    // A slice of no bytes at the very end is allowed and writes an empty file.
    ASSERT_TRUE(c.WriteSlice(target, 4096, 0));
    EXPECT_EQ("", ReadFileBytes(target));
    // Removed here so that the check for the file further down shows that refused slices create
    // none.
    remove(target.c_str());
    // 4000 + 97 is 4097, one past the content.
    EXPECT_FALSE(c.WriteSlice(target, 4000, 97));
    // In 32 bits 0xFFFFFFFF + 2 is 1, which would pass a check that simply adds offset and length.
    EXPECT_FALSE(c.WriteSlice(target, 0xFFFFFFFFu, 2));  // no wrap-around
    EXPECT_FALSE(FileExists(target));
    c.Free();
    EXPECT_EQ(0u, c.Length());
    remove(pkg.c_str());
}

TEST(DifferencePackage, RoundTripsAndRejectsDamage)
{
    DifferenceHeader h;
    // This field is given a value, but the test does not compare it after loading.
    h.unused = 0xDEADBEEF;
    h.newContentLength = 12345;
    for (int i = 0; i < 40; i++)
        h.newSignature[i] = (uint8_t)(i * 3 + 1);
    std::vector<uint8_t> script = Sample(2000, 9), file, back;
    std::string path = TempPath("diff.vpu");
    ASSERT_TRUE(WriteDifferencePackage(path, h, script.data(), script.size()));
    // Signing appends to the finished file, so the load below also shows that the reader copes
    // with bytes after the compressed data.
    ASSERT_TRUE(SignFileBinary(path));
    DifferenceHeader r;
    ASSERT_TRUE(LoadDifferencePackage(path, r, back));
    EXPECT_EQ(script, back);
    EXPECT_EQ(h.newContentLength, r.newContentLength);
    EXPECT_EQ(0, memcmp(h.newSignature, r.newSignature, 40));
    remove(path.c_str());

    ASSERT_TRUE(BuildDifferencePackage(h, script.data(), script.size(), file));
    ASSERT_EQ(0, memcmp(file.data(), "QDXsetupDPkgFile", 16));
    // Every seventh length is tried, starting with an empty file.
    for (size_t n = 0; n < file.size(); n += 7) {
        MemoryStream s(file.data(), (uint32_t)n);
        EXPECT_FALSE(ReadDifferencePackage(s, r, back)) << n;
    }
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"script length smaller", 64, 1999},
        {"script length huge", 64, 0x7FFFFFFF},
        {"compressed length past the end", 68, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = file;
        // The script length is the 32-bit number at 64 and the compressed length the one at 68.
        // The first row claims 1999 for a script of 2000 bytes, so one byte too few is already
        // refused.
        PutU32LE(bad.data() + c.offset, c.value);
        MemoryStream s(bad.data(), (uint32_t)bad.size());
        EXPECT_FALSE(ReadDifferencePackage(s, r, back)) << c.what;
    }
    std::vector<uint8_t> full;
    ASSERT_TRUE(BuildFullPackage(script.data(), script.size(), full));
    MemoryStream s(full.data(), (uint32_t)full.size());
    EXPECT_FALSE(ReadDifferencePackage(s, r, back));  // a full package is no difference
}

TEST(ChunkSequence, SkipsUnknownTagsAndNests)
{
    // The first letter is the lowest byte: 'N' is 0x4E and 'E' is 0x45. Stored little-endian, the
    // tag reads as its text in the file.
    EXPECT_EQ(0x454D414Eu, ChunkTag("NAME"));
    std::vector<uint8_t> inner, outer;
    AppendChunkText(inner, ChunkTag("NAME"), "av_pda_palm");
    AppendChunkU32(inner, ChunkTag("VERS"), 7);
    AppendChunkText(outer, ChunkTag("ZZZZ"), "unknown first");
    AppendChunk(outer, ChunkTag("PKG "), inner);
    AppendChunk(outer, ChunkTag("EMPT"), nullptr, 0);

    std::string name;
    uint32_t version = 0;
    int seen = 0;
    bool ok = WalkChunks(outer.data(), (uint32_t)outer.size(), [&](uint32_t tag, const uint8_t* d, uint32_t n,
                                                                   MemoryStream& s) {
        seen++;
        // The outer walk hands over the chunk's data as pointer and length, and that is itself a
        // complete sequence to walk.
        if (tag == ChunkTag("PKG "))
            return WalkChunks(d, n, [&](uint32_t t, const uint8_t* d2, uint32_t n2, MemoryStream& s2) {
                if (t == ChunkTag("NAME"))
                    name = ChunkText(d2, n2);
                if (t == ChunkTag("VERS")) {
                    uint32_t v;
                    s2.ReadU32(v);  // reading through the stream moves nothing for the walk
                    return ChunkU32(d2, n2, version);
                }
                return true;
            });
        return true;
    });
    EXPECT_TRUE(ok);
    // The outer walk counts "ZZZZ", "PKG " and "EMPT"; the two chunks nested in "PKG " go to the
    // inner callback and are not counted.
    EXPECT_EQ(3, seen);
    EXPECT_EQ("av_pda_palm", name);
    EXPECT_EQ(7u, version);

    auto walk = [](const std::vector<uint8_t>& v) {
        return WalkChunks(v.data(), (uint32_t)v.size(), [](uint32_t, const uint8_t*, uint32_t, MemoryStream&) {
            return true;
        });
    };
    // "EMPT" has no data, so the last 8 bytes of the sequence are its header, and this leaves 7 of
    // them.
    std::vector<uint8_t> cut(outer.begin(), outer.end() - 1);
    EXPECT_FALSE(walk(cut));  // the last chunk header cut short
    std::vector<uint8_t> shortData(outer.begin(), outer.end() - 8 - 1);
    EXPECT_FALSE(walk(shortData));  // without "EMPT", the data of "PKG " runs one byte past the end
    std::vector<uint8_t> header(outer.begin(), outer.begin() + 5);
    EXPECT_FALSE(walk(header));  // half a chunk header
    std::vector<uint8_t> huge = outer;
    // Offset 4 holds the length of the first chunk, behind its tag. In 32 bits 0xFFFFFFF8 plus the
    // 8 header bytes is 0, so a careless sum would seem to fit.
    PutU32LE(huge.data() + 4, 0xFFFFFFF8u);
    EXPECT_FALSE(walk(huge));
    // A sequence without chunks is valid, not an error.
    EXPECT_TRUE(walk(std::vector<uint8_t>()));
    uint32_t v;
    EXPECT_FALSE(ChunkU32((const uint8_t*)"abc", 3, v));
}
