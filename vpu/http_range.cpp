// Range requests and the judgement of their answers.
#include "vpu/http_range.h"

#include <cstdio>

namespace vpu {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(const std::string& s, size_t& i)
{
    while (i < s.size() && IsBlank(s[i]))
        i++;
}

// A decimal number of at most 18 digits (no sign); false when none is there.
bool ReadNumber(const std::string& s, size_t& i, int64_t& value)
{
    size_t start = i;
    value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i - start >= 18)
            return false;
        value = value * 10 + (s[i] - '0');
        i++;
    }
    return i > start;
}

}  // namespace

bool ParseContentRange(const std::string& value, ContentRange& out)
{
    out = ContentRange();
    size_t i = 0;
    SkipBlanks(value, i);
    static const char kUnit[] = "bytes";
    for (size_t k = 0; k < sizeof kUnit - 1; k++, i++)
        if (i >= value.size() || (value[i] | 0x20) != kUnit[k])
            return false;
    if (i >= value.size() || !IsBlank(value[i]))
        return false;
    SkipBlanks(value, i);
    int64_t first, last, total = -1;
    if (!ReadNumber(value, i, first))
        return false;
    SkipBlanks(value, i);
    if (i >= value.size() || value[i++] != '-')
        return false;
    SkipBlanks(value, i);
    if (!ReadNumber(value, i, last))
        return false;
    SkipBlanks(value, i);
    if (i >= value.size() || value[i++] != '/')
        return false;
    SkipBlanks(value, i);
    if (i < value.size() && value[i] == '*')
        i++;
    else if (!ReadNumber(value, i, total))
        return false;
    SkipBlanks(value, i);
    if (i != value.size() || first > last || (total >= 0 && last >= total))
        return false;
    out.first = first;
    out.last = last;
    out.total = total;
    return true;
}

std::string RangeRequestLine(int64_t from)
{
    char line[48];
    snprintf(line, sizeof line, "Range: bytes=%lld-\r\n", (long long)from);
    return line;
}

std::string HeaderField(const std::string& lowerHeader, const char* lowerName)
{
    std::string name = std::string("\r\n") + lowerName + ":";
    size_t p = lowerHeader.find(name);
    if (p == std::string::npos)
        return std::string();
    size_t from = p + name.size();
    size_t end = lowerHeader.find("\r\n", from);
    if (end == std::string::npos)
        end = lowerHeader.size();
    while (from < end && IsBlank(lowerHeader[from]))
        from++;
    while (end > from && IsBlank(lowerHeader[end - 1]))
        end--;
    return lowerHeader.substr(from, end - from);
}

RangeAnswer JudgeRangeAnswer(int status, const std::string& contentRange, int64_t contentLength, int64_t from,
                             int64_t expectedTotal)
{
    if (status != 206)
        return RangeWhole;
    ContentRange r;
    if (!ParseContentRange(contentRange, r) || r.first != from)
        return RangeRefused;
    if (contentLength >= 0 && contentLength != r.last - r.first + 1)
        return RangeRefused;
    // The request asked for everything to the end; a shorter part is not taken.
    if (r.total >= 0 && r.last + 1 != r.total)
        return RangeRefused;
    if (expectedTotal >= 0 && ((r.total >= 0 && r.total != expectedTotal) || r.last >= expectedTotal))
        return RangeRefused;
    return RangeRest;
}

}  // namespace vpu
