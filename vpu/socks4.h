#pragma once
// SOCKS version 4 CONNECT: the request and the reader of the 8-byte reply.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vpu {

const int kSocks4Granted = 90;
const size_t kSocks4ReplyLength = 8;

// Version 4, command 1, port and IPv4 address in network order (address given in host
// order, 0xFFFFFFFF when unresolved), the user name and a terminating zero byte.
std::string BuildSocks4Connect(uint16_t port, uint32_t address, const std::string& user);

class Socks4ReplyReader {
public:
    // Takes bytes of the reply; returns how many were used (never past the 8th byte).
    size_t Feed(const char* data, size_t length);
    bool Complete() const { return got_ == kSocks4ReplyLength; }
    // The reply code (second byte); 0 until the reply is complete.
    int Code() const { return Complete() ? reply_[1] : 0; }
    bool Granted() const { return Code() == kSocks4Granted; }

private:
    uint8_t reply_[kSocks4ReplyLength] = {};
    size_t got_ = 0;
};

}  // namespace vpu
