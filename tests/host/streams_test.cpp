/*
 * Checks that numbers are read low byte first and that memory and file streams share the same
 * reading rules. A plain read may come up short and reports how much it got, while typed reads and
 * ReadBlock need the full amount or fail. The steps inside a test build on each other, since each
 * read, write or seek starts from the position the previous one left.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dsa_test_signer.h"
#include "vpu/file_stream.h"
#include "vpu/little_endian.h"
#include "vpu/memory_stream.h"

using namespace vpu;
using namespace testing_support;

// The first byte is the lowest, so 4E 41 gives 0x414E. The stream reads take 2 and 1 of the 4
// bytes, leaving too few for a 32-bit value.
TEST(LittleEndian, ComposesInFileOrder)
{
    const uint8_t b[] = {0x4E, 0x41, 0x4D, 0x45};
    EXPECT_EQ(0x454D414Eu, GetU32LE(b));
    EXPECT_EQ(0x414Eu, GetU16LE(b));
    MemoryStream s(b, 4);
    uint16_t v16;
    uint8_t v8;
    ASSERT_TRUE(s.ReadU16(v16));
    ASSERT_TRUE(s.ReadByte(v8));
    EXPECT_EQ(0x414E, v16);
    EXPECT_EQ(0x4D, v8);
    uint32_t v32;
    EXPECT_FALSE(s.ReadU32(v32));  // only one byte left
}

TEST(MemoryStream, ReadsAndWritesStayInsideTheBlock)
{
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryStream s;
    EXPECT_FALSE(s.Open(nullptr, 4));
    ASSERT_TRUE(s.OpenWritable(block, sizeof block));
    EXPECT_FALSE(s.Open(block, 8));  // already open

    uint8_t buf[16];
    uint32_t n = 0;
    s.Seek(6, SeekBegin);
    ASSERT_TRUE(s.Read(buf, 16, &n));  // cut short at the end
    EXPECT_EQ(2u, n);
    EXPECT_FALSE(s.Read(buf, 1, &n));  // at the end
    EXPECT_FALSE(s.ReadAll(buf, 1));

    // The failed reads left the position at the end, 8, so three back is 5. Of the six bytes
    // offered, three fit and the rest are dropped.
    s.Seek(-3, SeekCurrent);
    EXPECT_EQ(5, s.Position());
    ASSERT_TRUE(s.Write("abcdef", 6, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(0, memcmp(block + 5, "abc", 3));

    s.Seek(-1, SeekBegin);  // seeking never fails, but nothing happens out there
    EXPECT_FALSE(s.Read(buf, 1, &n));
    EXPECT_FALSE(s.Write("x", 1, &n));
    EXPECT_EQ(nullptr, s.ReadBlock(1));

    s.Seek(2, SeekBegin);
    uint8_t* p = s.ReadBlock(6);
    EXPECT_EQ(block + 2, p);  // no copy
    EXPECT_EQ(nullptr, s.ReadBlock(1));
    // From 2 there are 6 bytes left, so a block of 7 is refused rather than shortened.
    s.Seek(2, SeekBegin);
    EXPECT_EQ(nullptr, s.ReadBlock(7));
}

TEST(MemoryStream, ReadOnlyBlockRefusesWrites)
{
    const uint8_t block[4] = {};
    MemoryStream s(block, 4);
    uint32_t n;
    EXPECT_FALSE(s.Write("x", 1, &n));
}

TEST(FileStream, ModesSizesAndErrors)
{
    std::string path = TempPath("stream.bin");
    remove(path.c_str());
    FileStream f;
    EXPECT_FALSE(f.Open(path, FileRead));
    EXPECT_EQ(2u, f.LastError());

    ASSERT_TRUE(f.Open(path, FileCreate));
    // The refused second Open must not disturb the file already open, because the writes below
    // still go to it.
    EXPECT_FALSE(f.Open(path, FileRead));
    EXPECT_EQ(6u, f.LastError());
    ASSERT_TRUE(f.WriteU32(0x11223344));
    uint32_t n;
    ASSERT_TRUE(f.Write("tail", 4, &n));
    EXPECT_EQ(8, f.Size());
    EXPECT_EQ(8, f.Position());
    f.Close();

    ASSERT_TRUE(f.Open(path, FileReadWrite));  // keeps the content
    EXPECT_EQ(8, f.Size());
    uint32_t v;
    ASSERT_TRUE(f.ReadU32(v));
    EXPECT_EQ(0x11223344u, v);
    // A refused block leaves the position at 4, which is why the next call still gets the four
    // bytes of the tail.
    EXPECT_EQ(nullptr, f.ReadBlock(5));  // more than is left
    uint8_t* b = f.ReadBlock(4);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0, memcmp(b, "tail", 4));
    f.ReleaseBlock(b);
    uint8_t z;
    EXPECT_FALSE(f.ReadByte(z));  // at the end
    f.SetDeleteOnClose(true);
    f.Close();
    EXPECT_FALSE(FileExists(path));
}
