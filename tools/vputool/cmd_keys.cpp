// keygen, sign, verify.
#include <cstdio>
#include <sys/stat.h>

#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/dsa_signer.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "vpu/md5.h"
#include "vpu/signature.h"

namespace vputool {

int RunKeygen(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {}, {"force"}))
        return kExitUsage;
    if (args.Positional().size() != 2)
        return UsageError("keygen", "expected PRIVATE.pem and PUBLIC.pem");
    // A replaced private key cannot be had back, and every published file depends on it.
    for (const std::string& path : args.Positional()) {
        struct stat st;
        if (!args.Has("force") && stat(path.c_str(), &st) == 0) {
            Fail(path + " exists; keygen does not replace keys without --force");
            return kExitFailed;
        }
    }
    return GenerateKeyPair(args.Positional()[0], args.Positional()[1]) ? kExitOk : kExitFailed;
}

int RunSign(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "kind"}, {}))
        return kExitUsage;
    SignKind kind;
    if (!ParseSignKind(args.Value("kind"), kind))
        return UsageError("sign", "--kind must be binary, text or digest");
    if (args.Positional().size() != 1)
        return UsageError("sign", "expected one FILE");
    DsaSigner signer;
    if (kind != SignDigest) {
        if (!args.Has("key"))
            return UsageError("sign", "--key PRIVATE.pem is needed for this kind");
        if (!signer.Load(args.Value("key")))
            return kExitFailed;
    }
    return SignFile(args.Positional()[0], kind, kind == SignDigest ? nullptr : &signer) ? kExitOk : kExitFailed;
}

int RunVerify(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "kind"}, {}))
        return kExitUsage;
    std::string k = args.Value("kind", "signed");
    int kind = k == "signed" ? vpu::SignatureSigned : k == "digest" ? vpu::SignatureDigest
             : k == "any"    ? vpu::SignatureAny    : -1;
    if (kind < 0)
        return UsageError("verify", "--kind must be signed, digest or any");
    if (args.Positional().size() != 1)
        return UsageError("verify", "expected one FILE");
    const std::string& path = args.Positional()[0];
    bool ok;
    if (args.Has("key")) {
        vpu::DsaPublicKey key;
        if (!vpu::LoadDsaPublicKeyPem(args.Value("key"), key)) {
            Fail("cannot read the DSA public key " + args.Value("key"));
            return kExitFailed;
        }
        ok = vpu::VerifyFile(path, nullptr, kind, key);
    } else {
        ok = vpu::VerifyFile(path, nullptr, kind);
    }
    if (!ok) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            Fail("cannot open " + path + ": " + ErrnoText());
        else {
            fclose(f);
            Fail(path + " does not pass the " + k + " check");
        }
        return kExitFailed;
    }
    printf("%s: passes the %s check\n", path.c_str(), k.c_str());
    return kExitOk;
}

}  // namespace vputool
