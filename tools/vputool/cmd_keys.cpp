// keygen, sign, verify.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/dsa_signer.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/installer_rules.h"
#include "tools/vputool/root_chain.h"
#include "vpu/hex.h"
#include "vpu/md5.h"
#include "vpu/push_request.h"
#include "vpu/signature.h"

namespace vputool {

namespace {

// The folder's real path and the last name, so that "a", "./a" and "d/../a" compare equal.
std::string CanonicalName(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = FolderOf(path), name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    std::string result = real ? std::string(real) + "/" + name : path;
    free(real);
    return result;
}

// Two paths of one file: the same name, or two links to one file.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    return CanonicalName(a) == CanonicalName(b);
}

}  // namespace

int RunKeygen(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"kind"}, {"force"}))
        return kExitUsage;
    if (args.Positional().size() != 2)
        return UsageError("keygen", "expected PRIVATE.pem and PUBLIC.pem");
    const std::string keyKind = args.Value("kind", "dsa");
    if (keyKind != "dsa" && keyKind != "ed25519")
        return UsageError("keygen", "--kind must be dsa or ed25519");
    // A replaced private key cannot be had back, and every published file depends on it.
    const std::string& privatePath = args.Positional()[0];
    const std::string& publicPath = args.Positional()[1];
    if (SameFile(privatePath, publicPath)) {
        Fail("PRIVATE.pem and PUBLIC.pem name one file; the public key would replace the private one");
        return kExitFailed;
    }
    for (const std::string& path : args.Positional()) {
        struct stat st;
        if (!args.Has("force") && lstat(path.c_str(), &st) == 0) {
            Fail(path + " exists; keygen does not replace keys without --force");
            return kExitFailed;
        }
    }
    bool made = keyKind == "ed25519" ? GenerateEd25519KeyPair(privatePath, publicPath)
                                     : GenerateKeyPair(privatePath, publicPath);
    return made ? kExitOk : kExitFailed;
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
        if (!signer.LoadAll(args.Values("key")))
            return kExitFailed;
    }
    return SignFile(args.Positional()[0], kind, kind == SignDigest ? nullptr : &signer) ? kExitOk : kExitFailed;
}

// servers.def and the permanent-patch notes (FILE.sum) choose servers or declare files
// current: the installer takes them only signed over every byte.
static bool TakesOnlyBinaryBlock(const std::string& path)
{
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    for (char& c : name)
        c = (char)tolower((unsigned char)c);
    return name == "servers.def" || name == "servers.def.lkg" ||
           (name.size() > 4 && name.compare(name.size() - 4, 4, ".sum") == 0);
}

namespace {

bool ParseRole(const std::string& text, uint8_t& role)
{
    static const struct { const char* name; uint8_t role; } kRoles[] = {
        {"any", vpu::RoleAny},         {"package", vpu::RolePackage},     {"definition", vpu::RoleDefinition},
        {"list", vpu::RoleList},       {"installer", vpu::RoleInstaller},
    };
    for (const auto& r : kRoles)
        if (text == r.name) {
            role = r.role;
            return true;
        }
    return false;
}

// The client's verdict: the roots walked in order from root 1 (of --key, else of the built-in
// key), then the file checked under the newest, which must not have expired.
int VerifyUnderRoots(const Args& args, const std::string& path, int kind)
{
    uint8_t role;
    if (!ParseRole(args.Value("role", "any"), role))
        return UsageError("verify", "--role must be any, package, definition, list or installer");
    vpu::TrustRoot start, newest;
    if (!LoadPreviousRoot(args.Has("key") ? args.Value("key") : "builtin", start) ||
        !WalkRootFiles(start, args.Values("root"), newest))
        return kExitFailed;
    if (!vpu::RootFresh(newest, (uint64_t)time(nullptr))) {
        Fail("root " + std::to_string(newest.version) + " has expired: clients install nothing");
        return kExitFailed;
    }
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data))
        return kExitFailed;
    if (!vpu::VerifyUnderRoot(newest, data.data(), data.size(), nullptr, kind, role)) {
        Fail(path + " is refused under root " + std::to_string(newest.version) + ": fewer than " +
             std::to_string(newest.releaseThreshold) + " of its release keys signed it");
        return kExitFailed;
    }
    printf("%s: passes under root %u\n", path.c_str(), newest.version);
    return kExitOk;
}

}  // namespace

int RunVerify(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "kind", "root", "role"}, {}))
        return kExitUsage;
    std::string k = args.Value("kind", "signed");
    int kind = k == "signed" ? vpu::SignatureSigned : k == "digest" ? vpu::SignatureDigest
             : k == "any"    ? vpu::SignatureAny    : k == "binary" ? vpu::SignatureBinary : -1;
    if (kind < 0)
        return UsageError("verify", "--kind must be signed, binary, digest or any");
    if (args.Positional().size() != 1)
        return UsageError("verify", "expected one FILE");
    const std::string& path = args.Positional()[0];
    // The installer's verdict: a server list or a permanent-patch note passes only with a
    // block signed over every byte, whatever signed kind is asked.
    if ((kind == vpu::SignatureSigned || kind == vpu::SignatureAny) && TakesOnlyBinaryBlock(path)) {
        kind = vpu::SignatureBinary;
        k = "binary";
    }
    if (args.Has("root"))
        return VerifyUnderRoots(args, path, kind);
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
            Fail(path + " does not pass the " + k + " check: " +
                 vpu::SignatureRefusalText(vpu::FileSignatureBlockType(path), kind));
        }
        return kExitFailed;
    }
    printf("%s: passes the %s check\n", path.c_str(), k.c_str());
    return kExitOk;
}

int RunPush(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key"}, {}))
        return kExitUsage;
    if (!args.Has("key") || args.Positional().size() != 2)
        return UsageError("push", "expected --key PRIVATE.pem, PACKAGE and VERSION");
    const std::string& name = args.Positional()[0];
    std::string digits = args.Positional()[1];
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    uint32_t version = 0;
    bool hex = !digits.empty() && digits.size() <= 8;
    for (char ch : digits) {
        int v = vpu::HexDigitValue((unsigned char)ch);
        hex = hex && v >= 0;
        version = version << 4 | (uint32_t)(v < 0 ? 0 : v);
    }
    if (!hex)
        return UsageError("push", "VERSION is a hexadecimal number of 1 to 8 digits, as in package file names");
    // The installer reads the name up to the first '-' and refuses 64 characters or more.
    if (!IsInstallerName(name) || name.find('-') != std::string::npos || name.size() >= 64)
        return UsageError("push",
                          "PACKAGE is a package name of 1 to 63 characters without '-', '/', '\\', ':' or \"..\"");
    DsaSigner signer;
    if (!signer.LoadAll(args.Values("key")))
        return kExitFailed;
    char versionText[16];
    snprintf(versionText, sizeof versionText, "%x", version);
    const std::string data = name + "-" + versionText;
    uint8_t payload[40];
    if (!signer.Sign(vpu::Md5Block((const uint8_t*)data.data(), data.size()), payload))
        return kExitFailed;
    std::string request = data + "-";
    for (uint8_t b : payload) {
        char two[3];
        snprintf(two, sizeof two, "%02X", b);
        request += two;
    }
    // The installer's own reading of the request, so that what is printed is what it accepts.
    vpu::PushRequest parsed;
    if (!vpu::ParsePushRequest(request, &parsed) || parsed.name != name || parsed.version != version ||
        !vpu::DsaVerifyDigest(vpu::Md5Block((const uint8_t*)parsed.signedData.data(), parsed.signedData.size()),
                              parsed.signature.data(), parsed.signature.size(), signer.PublicKey())) {
        Fail("internal error: the push request does not pass the installer's check");
        return kExitFailed;
    }
    printf("%s\n", request.c_str());
    return kExitOk;
}

}  // namespace vputool
