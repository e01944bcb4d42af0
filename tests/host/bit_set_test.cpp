#include <gtest/gtest.h>

#include "vpu/bit_set.h"

using vpu::BitSet;

TEST(BitSet, SetClearTestAndCountStayInsideTheCount)
{
    BitSet b(33);
    EXPECT_EQ(2u, b.WordCount());
    b.Set(0);
    b.Set(31);
    b.Set(32);
    b.Set(33);  // past the count: ignored
    b.Set(1000);
    EXPECT_TRUE(b.Test(0));
    EXPECT_TRUE(b.Test(31));
    EXPECT_TRUE(b.Test(32));
    EXPECT_FALSE(b.Test(33));
    EXPECT_EQ(3u, b.CountSet());
    EXPECT_EQ(0x80000001u, b.Words()[0]);
    EXPECT_EQ(1u, b.Words()[1]);
    b.Clear(31);
    b.Clear(5000);
    EXPECT_EQ(2u, b.CountSet());
    b.ClearAll();
    EXPECT_TRUE(b.Empty());
}

TEST(BitSet, SetAllFillsWholeWordsButCountsOnlyTheCount)
{
    BitSet b(4, true);
    EXPECT_EQ(0xFFFFFFFFu, b.Words()[0]);
    EXPECT_EQ(4u, b.CountSet());
    EXPECT_FALSE(b.Test(4));
    BitSet none(0, true);
    EXPECT_EQ(0u, none.WordCount());
    EXPECT_EQ(0u, none.CountSet());
    EXPECT_EQ("", none.ToText());
}

TEST(BitSet, UnionAndSubtract)
{
    BitSet a(3), b(3);
    a.Set(0);
    a.Set(1);
    b.Set(1);
    b.Set(2);
    BitSet u = a;
    u.Union(b);
    EXPECT_EQ(3u, u.CountSet());
    a.Subtract(b);
    EXPECT_TRUE(a.Test(0));
    EXPECT_FALSE(a.Test(1));
    EXPECT_EQ(1u, a.CountSet());
}

struct TextCase {
    uint32_t count;
    std::vector<uint32_t> bits;
    const char* text;
};

TEST(BitSet, TextIsBytesInMemoryOrderAndReadsBack)
{
    const TextCase cases[] = {
        {1, {}, "00000000"},
        {1, {0}, "01000000"},
        {4, {0, 2}, "05000000"},
        {32, {8, 31}, "00010080"},
        {40, {0, 32, 39}, "0100000081000000"},
    };
    for (const TextCase& c : cases) {
        BitSet b(c.count);
        for (uint32_t bit : c.bits) b.Set(bit);
        EXPECT_EQ(c.text, b.ToText()) << c.text;
        BitSet r(c.count, true);
        ASSERT_TRUE(r.FromText(c.text)) << c.text;
        EXPECT_EQ(c.bits.size(), r.CountSet()) << c.text;
        for (uint32_t bit : c.bits) EXPECT_TRUE(r.Test(bit)) << c.text << " bit " << bit;
    }
}

TEST(BitSet, ReadingTextTakesWholeWordsOnlyAndRejectsNonHex)
{
    BitSet b(40);
    ASSERT_TRUE(b.FromText("ff000000FF000000FFFFFFFF"));  // lower case; the extra word is ignored
    EXPECT_EQ(16u, b.CountSet());
    ASSERT_TRUE(b.FromText("0100000001"));  // the partial second word is not read
    EXPECT_EQ(1u, b.CountSet());
    EXPECT_TRUE(b.Test(0));
    EXPECT_FALSE(b.FromText("0100zz00"));
    EXPECT_TRUE(b.Test(0)) << "a failed read leaves the set unchanged";
    ASSERT_TRUE(b.FromText(""));
    EXPECT_TRUE(b.Empty());
}
