/*
 * Runs a table of result codes through the error test and the connection test.
 */
#include <gtest/gtest.h>
#include "vpu/result_codes.h"

TEST(ResultCodes, ErrorAndConnectionClasses)
{
    // Every row marked as a connection error is also an error, but not the reverse, as 1223 shows.
    // Nonzero does not mean failure: 145 is no error.
    struct Case { vpu::Result code; bool error; bool connection; } cases[] = {
        {0, false, false}, {0x20000000, false, false}, {0x20000001, false, false}, {0x20000010, false, false},
        {0x20000012, false, false}, {145, false, false}, {1223, true, false}, {2, true, true}, {1460, true, true},
        {0x20000002, true, true}, {0x20000006, true, true}, {0x20000007, true, false}, {0x20000019, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, vpu::IsError(c.code)) << std::hex << c.code;
        EXPECT_EQ(c.connection, vpu::IsConnectionError(c.code)) << std::hex << c.code;
    }
}
