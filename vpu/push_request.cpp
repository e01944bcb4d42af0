#include "vpu/push_request.h"

#include "vpu/hex.h"

namespace vpu {

bool ParsePushRequest(const std::string& text, PushRequest* out)
{
    const size_t n = text.size();
    if (n <= 82)
        return false;
    const size_t dash = n - 81;
    if (text[dash] != '-')
        return false;
    size_t first = text.find('-');
    if (first == std::string::npos || first == 0 || first >= 64 || first >= dash)
        return false;
    // The version: hexadecimal digits from the first dash up to the signature's dash.
    size_t digits = dash - first - 1;
    if (digits == 0 || digits > 8)
        return false;
    uint32_t version = 0;
    for (size_t i = first + 1; i < dash; i++) {
        int v = HexDigitValue((unsigned char)text[i]);
        if (v < 0)
            return false;
        version = version << 4 | (uint32_t)v;
    }
    std::vector<uint8_t> sig;
    for (size_t i = dash + 1; i < n; i += 2) {
        int hi = HexDigitValue((unsigned char)text[i]), lo = HexDigitValue((unsigned char)text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        sig.push_back((uint8_t)(hi << 4 | lo));
    }
    out->name = text.substr(0, first);
    out->version = version;
    out->signedData = text.substr(0, dash);
    out->signature = sig;
    return true;
}

}  // namespace vpu
