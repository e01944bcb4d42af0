// SOCKS version 4 messages.
#include "vpu/socks4.h"

namespace vpu {

std::string BuildSocks4Connect(uint16_t port, uint32_t address, const std::string& user)
{
    std::string r;
    r += (char)4;
    r += (char)1;
    r += (char)(port >> 8);
    r += (char)(port & 0xFF);
    r += (char)(address >> 24);
    r += (char)(address >> 16);
    r += (char)(address >> 8);
    r += (char)address;
    // A user name ends at its first zero byte: the proxy reads it as a C string.
    r += user.substr(0, user.find('\0'));
    r += (char)0;
    return r;
}

size_t Socks4ReplyReader::Feed(const char* data, size_t length)
{
    size_t n = kSocks4ReplyLength - got_;
    if (n > length)
        n = length;
    for (size_t i = 0; i < n; i++)
        reply_[got_ + i] = (uint8_t)data[i];
    got_ += n;
    return n;
}

}  // namespace vpu
