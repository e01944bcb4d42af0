#include <windows.h>

#include "orlin/driver/push_request.h"

#include "orlin/config/file_name_part.h"
#include "orlin/config/setup_context.h"
#include "vpu/hex.h"
#include "vpu/md5.h"
#include "vpu/path_join.h"
#include "vpu/signature.h"
#include "win32/find_file.h"

#include <cctype>

namespace orlin {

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
        int v = vpu::HexDigitValue((unsigned char)text[i]);
        if (v < 0)
            return false;
        version = version << 4 | (uint32_t)v;
    }
    std::vector<uint8_t> sig;
    for (size_t i = dash + 1; i < n; i += 2) {
        int hi = vpu::HexDigitValue((unsigned char)text[i]), lo = vpu::HexDigitValue((unsigned char)text[i + 1]);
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

// A DSA signature (r, s: 20 bytes each) over the MD5 digest of data, checked with the
// built-in key: 0 or kInvalidSignature.
static vpu::Result VerifySignedData(const std::string& data, const std::vector<uint8_t>& signature)
{
    vpu::Md5Digest digest = vpu::Md5Block(data.data(), data.size());
    return vpu::DsaVerifyDigest(digest, signature.data(), signature.size()) ? 0 : vpu::kInvalidSignature;
}

bool IsNewerThanLocal(int32_t local, uint32_t version)
{
    return local == -1 || (uint32_t)local < version;
}

vpu::Result CheckPushRequest(SetupContext& ctx)
{
    ctx.somethingDone = false;
    PushRequest req;
    if (!ParsePushRequest(ctx.pushRequest, &req)) {
        ctx.Log().AddFormat(vpu::LogNormal, vpu::LogGeneral, "CheckPushRequest: malformed request '%s'",
                            ctx.pushRequest.c_str());
        return 0;
    }
    // The name becomes part of the file names searched in the setup folder.
    if (!AcceptFileNamePart(ctx.Log(), "CheckPushRequest", "package name", req.name))
        return 0;
    vpu::Result rc = VerifySignedData(req.signedData, req.signature);
    if (rc == vpu::kInvalidSignature) {
        ctx.Log().AddFormat(vpu::LogNormal, vpu::LogGeneral, "CheckPushRequest: invalid signature");
        return 0;
    }
    if (rc != 0)
        return rc;
    int32_t local = HighestPackageVersion(ctx.ExpandPath("%SETUPPATH%"), req.name);
    ctx.Log().AddFormat(vpu::LogVerbose, vpu::LogGeneral, "CheckPushRequest: '%s' local %ld, new %lu",
                        req.name.c_str(), (long)local, (unsigned long)req.version);
    if (IsNewerThanLocal(local, req.version))
        ctx.somethingDone = true;
    return 0;
}

}  // namespace orlin
