// The push request text of the command line: a request that parses is rebuilt from its
// parts byte for byte (case of the hexadecimal digits aside), then its signature checked.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vpu/md5.h"
#include "vpu/push_request.h"
#include "vpu/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    vpu::PushRequest r;
    if (!vpu::ParsePushRequest(text, &r))
        return 0;
    if (r.signature.size() != 40 || r.name.empty() || r.name.size() >= 64 || r.name.find('-') != std::string::npos)
        abort();
    std::string again = r.signedData + "-";
    for (uint8_t b : r.signature) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", b);
        again += hex;
    }
    if (strcasecmp(again.c_str(), text.c_str()) != 0 || again.size() != text.size() ||
        r.signedData.compare(0, r.name.size() + 1, r.name + "-") != 0)
        abort();
    vpu::DsaVerifyDigest(vpu::Md5Block(r.signedData.data(), r.signedData.size()), r.signature.data(),
                         r.signature.size());
    return 0;
}
