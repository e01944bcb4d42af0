#include <windows.h>

#include "orlin/driver/push_request.h"

#include "orlin/config/file_name_part.h"
#include "orlin/config/setup_context.h"
#include "vpu/md5.h"
#include "vpu/path_join.h"
#include "vpu/root_of_trust.h"
#include "vpu/signature.h"
#include "win32/find_file.h"

#include <cctype>

namespace orlin {

// A DSA signature (r, s: 20 bytes each) over the MD5 digest of data, checked with the
// built-in key: 0 or kInvalidSignature.
static vpu::Result VerifySignedData(SetupContext& ctx, const std::string& data, const std::vector<uint8_t>& signature)
{
    // A push request carries a DSA signature only: once the newest root kept in the setup
    // folder no longer names the built-in DSA key as a release key, none is taken.
    const vpu::TrustRoot root = vpu::KeptRoot(ctx.ExpandPath("%SETUPPATH%"));
    const vpu::TrustKey builtIn = vpu::DsaTrustKey(vpu::BuiltInPublicKey());
    bool named = false;
    for (const vpu::TrustKey& k : root.releaseKeys)
        named = named || (k.algorithm == builtIn.algorithm && k.bytes == builtIn.bytes);
    if (!named) {
        ctx.Log().AddFormat(vpu::LogNormal, vpu::LogGeneral,
                            "CheckPushRequest: root of trust %u retired the DSA key that signs push requests",
                            (unsigned)root.version);
        return vpu::kInvalidSignature;
    }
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
    vpu::Result rc = VerifySignedData(ctx, req.signedData, req.signature);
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
