// Feeds arbitrary answering addresses and Location values to the redirect check: a
// target it lets through is always a web address the client can request, and never
// plain after a secure one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vpu/http_request.h"
#include "vpu/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // "from" up to the first zero byte, the Location value after it.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t zero = text.find('\0');
    std::string from = zero == std::string::npos ? std::string("https://h/p/f") : text.substr(0, zero);
    std::string location = zero == std::string::npos ? text : text.substr(zero + 1);
    std::string target;
    vpu::RedirectVerdict v = vpu::CheckRedirect(from, location, 1, target);
    if (v != vpu::RedirectFollow)
        return target.empty() ? 0 : (abort(), 0);
    vpu::HttpTarget split;
    if (!vpu::IsWebUrl(target) || !vpu::SplitHttpUrl(target, vpu::AccessDirect, std::string(), 0, split))
        abort();
    if (vpu::IsHttpsUrl(from) && !vpu::IsHttpsUrl(target))
        abort();
    return 0;
}
