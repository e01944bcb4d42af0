#pragma once
// The text of a signed push request: name-version, then "-" and 80 hexadecimal digits of
// a 40-byte signature over the text before that dash.
#include <cstdint>
#include <string>
#include <vector>

namespace vpu {

struct PushRequest {
    std::string name;                // package name, fewer than 64 characters
    uint32_t version = 0;            // new version, hexadecimal in the text
    std::string signedData;          // the text the signature covers
    std::vector<uint8_t> signature;  // 40 bytes
};

// True when the text has the form; the parts land in *out.
bool ParsePushRequest(const std::string& text, PushRequest* out);

}  // namespace vpu
