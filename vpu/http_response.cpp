// HTTP response header reading.
#include "vpu/http_response.h"

#include <cstring>

namespace vpu {

static const int64_t kMaxLength = 0x7FFFFFFF;

// Reads a decimal number at s (after blanks); -1 when no digit comes first.
static int64_t ReadNumber(const std::string& s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        i++;
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return -1;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        v = v * 10 + (s[i] - '0');
        if (v > kMaxLength)
            v = kMaxLength;
    }
    return v;
}

bool HttpResponseReader::Feed(const char* data, size_t length, Block& block)
{
    block = Block();
    if (state_ == TooLong)
        return false;
    if (state_ == Body) {
        block.body = data;
        block.bodyLength = length;
        return true;
    }
    // Only the first kHttpHeaderLimit bytes may hold the header.
    size_t old = header_.size();
    size_t take = kHttpHeaderLimit - old;
    if (take > length)
        take = length;
    header_.append(data, take);
    size_t from = old >= 3 ? old - 3 : 0;
    size_t end = header_.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        if (header_.size() >= kHttpHeaderLimit) {
            state_ = TooLong;
            header_.clear();
            status_ = 0;
            return false;
        }
        return true;
    }
    // The body starts after the blank line; those bytes are still in data.
    size_t bodyStart = end + 4 - old;
    header_.resize(end + 2);
    ParseHeader();
    state_ = Body;
    block.headerEnded = true;
    block.body = data + bodyStart;
    block.bodyLength = length - bodyStart;
    return true;
}

void HttpResponseReader::ParseHeader()
{
    std::string asSent = header_;
    for (char& c : header_)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    size_t line = header_.find("\r\n");
    // Location is a header field too; its value is taken from the header as sent.
    for (size_t p = line; p != std::string::npos; p = header_.find("\r\n", p + 2)) {
        static const char kName[] = "location:";
        if (header_.compare(p + 2, sizeof kName - 1, kName) == 0) {
            size_t from = p + 2 + sizeof kName - 1;
            size_t end = header_.find("\r\n", from);
            location_ = asSent.substr(from, end - from);
            size_t b = location_.find_first_not_of(" \t");
            location_ = b == std::string::npos ? std::string() : location_.substr(b);
            break;
        }
    }
    size_t blank = header_.find(' ');
    int64_t status = blank < line ? ReadNumber(header_, blank + 1) : -1;
    status_ = status < 0 ? 0 : (status > 999999 ? 999999 : (int)status);
    // Content-Length is a header field: look for it at the start of a line.
    for (size_t p = line; p != std::string::npos; p = header_.find("\r\n", p + 2)) {
        static const char kName[] = "content-length:";
        if (header_.compare(p + 2, sizeof kName - 1, kName) == 0) {
            contentLength_ = ReadNumber(header_, p + 2 + sizeof kName - 1);
            break;
        }
    }
}

bool ProxyOffersBasic(const std::string& lowerHeader)
{
    static const char kName[] = "proxy-authenticate";
    for (size_t p = lowerHeader.find(kName); p != std::string::npos;
         p = lowerHeader.find(kName, p + 1)) {
        size_t end = lowerHeader.find("\r\n", p);
        if (end == std::string::npos)
            break;
        if (lowerHeader.substr(p, end - p).find("basic") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace vpu
