#pragma once
// Continuing a download that ended early: the request for the rest of the file and the
// judgement of the answer. A 206 is taken as the rest only when its Content-Range begins
// exactly where the kept bytes end, runs to the end of the file, names the length the
// caller expects and agrees with its own Content-Length; a 200 is the whole file again. What is taken is no more
// than a hint of the bytes: the whole file's size and signature decide afterwards.
#include <cstdint>
#include <string>

namespace vpu {

struct ContentRange {
    int64_t first = -1;  // first byte of the part sent
    int64_t last = -1;   // last byte of the part sent
    int64_t total = -1;  // length of the whole file; -1 for "*" (not told)
};

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (unit in any case, blanks around the
// parts allowed): FIRST <= LAST, LAST < TOTAL. Anything else is false.
bool ParseContentRange(const std::string& value, ContentRange& out);

// The request header line that asks for the bytes from offset to the end of the file.
std::string RangeRequestLine(int64_t from);

// The value of a header field in a lower-case header block (orlin's readers keep the
// header so); empty when the field is absent. Leading and trailing blanks are dropped.
std::string HeaderField(const std::string& lowerHeader, const char* lowerName);

enum RangeAnswer {
    RangeWhole,    // the body is the file from its first byte: kept bytes are dropped
    RangeRest,     // the body continues the kept bytes
    RangeRefused,  // a 206 that does not continue them: the kept bytes are dropped and
                   // the attempt counts as broken
};

// status: the answer's status (2xx only are judged; others give RangeWhole);
// contentRange: its Content-Range value ("" when absent); contentLength: its
// Content-Length (-1 when absent); from: bytes kept, that the request asked to continue
// (0 when it asked for the whole file); expectedTotal: the file's length as the caller
// knows it (-1 when unknown).
RangeAnswer JudgeRangeAnswer(int status, const std::string& contentRange, int64_t contentLength, int64_t from,
                             int64_t expectedTotal);

}  // namespace vpu
