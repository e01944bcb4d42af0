/*
 * Checks MD5 results against known digests, then checks file ranges against the same bytes hashed
 * in memory. A range that does not fit the file, or a missing file, must give the all-zero digest.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dsa_test_signer.h"
#include "vpu/md5.h"

using namespace vpu;
using namespace testing_support;

TEST(Md5, KnownDigests)
{
    // The 80-digit text is longer than MD5's 64-byte block, so its digest depends on state carried
    // from one block to the next.
    struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.hex, Md5Hex(Md5Block(c.text, strlen(c.text)))) << c.text;
    Md5 md;
    md.Update("a", 1);
    md.Update("bc", 2);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Md5Hex(md.Final()));
}

TEST(Md5, FileRanges)
{
    // Larger than one 1 MiB piece so that the piecewise read is used.
    std::string data(0x100000 + 4321, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 31 + (i >> 11));
    std::string path = TempPath("md5.bin");
    WriteFileBytes(path, data);
    int64_t n = (int64_t)data.size();
    auto of = [&](int64_t a, int64_t b) { return Md5Block(data.data() + a, (size_t)(b - a)); };
    Md5Digest zero{};
    // An end of zero or less counts back from the end of the file: with n = 1052897, -48 stops at
    // 1052849. The range n, n is therefore empty and gives the MD5 of no bytes, not zero.
    struct {
        int64_t start, end;
        Md5Digest want;
    } cases[] = {
        {0, 0, of(0, n)},           // whole file
        {0, -48, of(0, n - 48)},    // all but a signature block
        {10, n, of(10, n)},
        {n, n, of(n, n)},           // empty range at the end
        {-1, 0, zero},
        {20, 10, zero},
        {0, n + 1, zero},
        {0, -(n + 1), zero},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.want, Md5FileRange(path, c.start, c.end)) << c.start << " " << c.end;
    remove(path.c_str());
    EXPECT_EQ(zero, Md5FileRange(path, 0, 0));
}
