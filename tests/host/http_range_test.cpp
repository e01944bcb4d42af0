// Continuing a download: Content-Range parsing and the decision on an answer.
#include <gtest/gtest.h>

#include "vpu/http_range.h"

using namespace vpu;

TEST(HttpRange, ContentRangeParsing)
{
    struct Case {
        // The -1 in the total column is the result for a total given as "*". In rows that must be
        // refused, the three numbers are placeholders.
        const char* value;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 900-999/1000", true, 900, 999, 1000},
        {"  Bytes 0-0/1 ", true, 0, 0, 1},
        {"bytes 10 - 19 / *", true, 10, 19, -1},
        {"bytes 5-4/10", false, -1, -1, -1},  // last before first
        {"bytes 0-10/10", false, -1, -1, -1},  // last beyond the file
        {"bytes */1000", false, -1, -1, -1},  // the form of a 416 answer, no part
        {"bytes -5/10", false, -1, -1, -1},
        {"bytes 1-2/3x", false, -1, -1, -1},
        {"bits 1-2/3", false, -1, -1, -1},
        {"bytes1-2/3", false, -1, -1, -1},
        {"bytes 1-2", false, -1, -1, -1},
        {"bytes 1234567890123456789-1234567890123456790/*", false, -1, -1, -1},  // beyond 18 digits
        {"", false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // A new result for each row keeps numbers parsed for an earlier one from satisfying the
        // comparisons.
        ContentRange r;
        EXPECT_EQ(c.ok, ParseContentRange(c.value, r)) << c.value;
        // The numbers are compared only for accepted values, so the table does not fix what r
        // holds after a refusal.
        if (c.ok) {
            EXPECT_EQ(c.first, r.first) << c.value;
            EXPECT_EQ(c.last, r.last) << c.value;
            EXPECT_EQ(c.total, r.total) << c.value;
        }
    }
}

// The bytes kept so far end at from, so a 206 must start exactly there and reach the last byte of
// the file. With 900 of 1000 bytes kept, that is 900-999, and a told length must then be 999 - 900
// + 1 = 100.
TEST(HttpRange, AnswerDecision)
{
    struct Case {
        const char* what;
        int status;
        const char* range;
        // A length of -1 means the answer told none, and an expected of -1 means the full size is
        // not known; the checks that need the missing number then drop out.
        int64_t length, from, expected;
        RangeAnswer answer;
    } cases[] = {
        {"the rest, as asked", 206, "bytes 900-999/1000", 100, 900, 1000, RangeRest},
        {"the rest, no length told", 206, "bytes 900-999/1000", -1, 900, 1000, RangeRest},
        {"the rest of a file of unknown length", 206, "bytes 900-999/*", 100, 900, -1, RangeRest},
        {"a 200 is the whole file", 200, "", 1000, 900, 1000, RangeWhole},
        {"a 200 with a stray range is still whole", 200, "bytes 900-999/1000", 1000, 900, 1000, RangeWhole},
        {"an error status is not judged here", 404, "", 5, 900, 1000, RangeWhole},
        {"starts before the kept end", 206, "bytes 800-999/1000", 200, 900, 1000, RangeRefused},
        {"starts after the kept end", 206, "bytes 950-999/1000", 50, 900, 1000, RangeRefused},
        {"another file's length", 206, "bytes 900-1099/1100", 200, 900, 1000, RangeRefused},
        {"runs past the expected end", 206, "bytes 900-1099/*", 200, 900, 1000, RangeRefused},
        {"stops before the end", 206, "bytes 900-949/1000", 50, 900, 1000, RangeRefused},
        {"length contradicts the range", 206, "bytes 900-999/1000", 150, 900, 1000, RangeRefused},
        {"no range told", 206, "", 100, 900, 1000, RangeRefused},
        {"a 206 to a request for everything", 206, "bytes 0-999/1000", 1000, 0, 1000, RangeRest},
        {"a part of the file to a request for everything", 206, "bytes 0-499/1000", 500, 0, 1000, RangeRefused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, JudgeRangeAnswer(c.status, c.range, c.length, c.from, c.expected)) << c.what;
}

TEST(HttpRange, RequestLineAndHeaderField)
{
    // The range is left open at its end, so the request needs no knowledge of the file's size.
    EXPECT_EQ("Range: bytes=943718-\r\n", RangeRequestLine(943718));
    // The field x-content-range comes first on purpose: a plain search for the name would find it
    // inside that line and return "bytes 0-1/2". The blanks around the wanted value must be
    // trimmed too.
    const std::string header = "http/1.1 206 partial\r\ncontent-length: 100\r\n"
                               "x-content-range: bytes 0-1/2\r\ncontent-range:  bytes 900-999/1000 \r\n";
    EXPECT_EQ("bytes 900-999/1000", HeaderField(header, "content-range"));
    EXPECT_EQ("100", HeaderField(header, "content-length"));
    // An absent field reads as the empty string.
    EXPECT_EQ("", HeaderField(header, "location"));
    // The status line is no field.
    EXPECT_EQ("", HeaderField("http/1.1 206 partial\r\n", "http/1.1 206 partial"));
}
