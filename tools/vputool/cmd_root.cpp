// root: makes and signs the next root of trust; the chain check shared with verify and tree.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/dsa_signer.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/root_chain.h"
#include "vpu/md5.h"

namespace vputool {

namespace {

// "YYYY-MM-DD" (midnight UTC) or a number of seconds since 1970.
bool ParseExpiry(const std::string& text, uint64_t& seconds)
{
    int y, m, d;
    char tail;
    if (sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31 &&
        y >= 1970) {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        time_t s = timegm(&t);
        if (s <= 0)
            return false;
        seconds = (uint64_t)s;
        return true;
    }
    long long v;
    if (!ParseI64(text, v) || v <= 0)
        return false;
    seconds = (uint64_t)v;
    return true;
}

bool LoadKeys(const std::vector<std::string>& paths, std::vector<vpu::TrustKey>& keys)
{
    for (const std::string& p : paths) {
        vpu::TrustKey k;
        if (!LoadTrustKeyPem(p, k))
            return false;
        keys.push_back(k);
    }
    return true;
}

}  // namespace

bool LoadPreviousRoot(const std::string& text, vpu::TrustRoot& root)
{
    if (text == "builtin") {
        root = vpu::BuiltInRoot();
        return true;
    }
    std::vector<uint8_t> data;
    if (!ReadWholeFile(text, data))
        return false;
    size_t bodyLength;
    if (data.size() >= 8 && memcmp(data.data(), "VPUROOT1", 8) == 0) {
        if (!vpu::ParseRootBody(data.data(), data.size(), root, bodyLength))
            return Fail(text + " is not a well-formed root");
        return true;
    }
    vpu::TrustKey key;
    vpu::DsaPublicKey dsa;
    if (!LoadTrustKeyPem(text, key) || !vpu::DsaKeyOf(key, dsa))
        return Fail(text + " is neither a root nor the DSA public key that root 1 holds");
    root = vpu::RootOfDsaKey(dsa);
    return true;
}

bool WalkRootFiles(const vpu::TrustRoot& start, const std::vector<std::string>& paths, vpu::TrustRoot& newest,
                   std::vector<std::vector<uint8_t>>* files)
{
    newest = start;
    for (const std::string& p : paths) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(p, data))
            return false;
        vpu::TrustRoot next;
        int refusal = vpu::CheckNextRoot(newest, data.data(), data.size(), next);
        if (refusal != vpu::RootTaken)
            return Fail(p + " is refused after root " + std::to_string(newest.version) + ": " +
                        vpu::RootRefusalText(refusal));
        newest = next;
        if (files)
            files->push_back(data);
    }
    return true;
}

int RunTimestamp(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "expires"}, {}))
        return kExitUsage;
    if (!args.Has("key") || !args.Has("expires") || args.Positional().size() != 2)
        return UsageError("timestamp", "expected --key PRIVATE.pem, --expires, DEFINITION and OUT");
    uint64_t expires;
    std::string e = args.Value("expires");
    long long days;
    if (!e.empty() && e[0] == '+' && ParseI64(e.substr(1), days) && days > 0 && days <= 366)
        expires = (uint64_t)time(nullptr) + (uint64_t)days * 86400;
    else if (!ParseExpiry(e, expires))
        return UsageError("timestamp", "--expires takes +DAYS, YYYY-MM-DD (UTC) or seconds since 1970");
    if (expires <= (uint64_t)time(nullptr)) {
        Fail("the expiry " + e + " has passed");
        return kExitFailed;
    }
    std::vector<uint8_t> definition;
    DsaSigner signer;
    if (!ReadWholeFile(args.Positional()[0], definition) || !signer.LoadAll(args.Values("key")))
        return kExitFailed;
    if (!signer.HasModern() || signer.HasDsa()) {
        Fail("a timestamp is signed by the root's Ed25519 timestamp key alone");
        return kExitFailed;
    }
    std::vector<uint8_t> file =
        vpu::FormatTimestampBody(expires, vpu::Md5Block(definition.data(), definition.size()));
    std::vector<uint8_t> block;
    if (!signer.SignModern(vpu::RoleTimestamp, file.data(), file.size(), block))
        return kExitFailed;
    file.insert(file.end(), block.begin(), block.end());
    if (!WriteFileAtomic(args.Positional()[1], file))
        return kExitFailed;
    printf("%s: names %s until %llu\n", args.Positional()[1].c_str(), args.Positional()[0].c_str(),
           (unsigned long long)expires);
    return kExitOk;
}

int RunRoot(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv,
                    {"previous", "version", "expires", "root-key", "root-threshold", "release-key",
                     "release-threshold", "timestamp-key", "sign"},
                    {}))
        return kExitUsage;
    if (args.Positional().size() != 1)
        return UsageError("root", "expected OUT (root-N.vpu)");
    if (!args.Has("previous") || !args.Has("expires") || !args.Has("root-key") || !args.Has("release-key") ||
        !args.Has("sign"))
        return UsageError("root", "--previous, --expires, --root-key, --release-key and --sign are needed");
    vpu::TrustRoot previous, next;
    if (!LoadPreviousRoot(args.Value("previous"), previous))
        return kExitFailed;
    next.version = previous.version + 1;
    uint32_t value = 0;
    if (args.Has("version") && (!ParseU32(args.Value("version"), value) || value != next.version))
        return UsageError("root", ("--version must be the previous root's version + 1, " +
                                   std::to_string(next.version)).c_str());
    if (!ParseExpiry(args.Value("expires"), next.expires))
        return UsageError("root", "--expires takes YYYY-MM-DD (UTC) or seconds since 1970");
    if (next.expires <= (uint64_t)time(nullptr)) {
        Fail("the expiry " + args.Value("expires") + " has passed: clients install nothing under an expired root");
        return kExitFailed;
    }
    std::vector<std::string> timestamp = args.Values("timestamp-key");
    if (!LoadKeys(args.Values("root-key"), next.rootKeys) || !LoadKeys(args.Values("release-key"), next.releaseKeys) ||
        !LoadKeys(timestamp, next.timestampKeys))
        return kExitFailed;
    uint32_t rootThreshold = 1, releaseThreshold = 1;
    if ((args.Has("root-threshold") && !ParseU32(args.Value("root-threshold"), rootThreshold)) ||
        (args.Has("release-threshold") && !ParseU32(args.Value("release-threshold"), releaseThreshold)) ||
        rootThreshold == 0 || rootThreshold > next.rootKeys.size() || releaseThreshold == 0 ||
        releaseThreshold > next.releaseKeys.size())
        return UsageError("root", "each threshold is between 1 and the number of keys of its kind");
    if (next.rootKeys.size() > vpu::kRootKeysLimit || next.releaseKeys.size() > vpu::kRootKeysLimit ||
        next.timestampKeys.size() > 1)
        return UsageError("root", "at most 32 root keys, 32 release keys and one timestamp key");
    next.rootThreshold = (uint8_t)rootThreshold;
    next.releaseThreshold = (uint8_t)releaseThreshold;
    DsaSigner signer;
    if (!signer.LoadAll(args.Values("sign")))
        return kExitFailed;
    std::vector<uint8_t> file = vpu::FormatRootBody(next);
    if (!AppendSignature(file, SignBinary, &signer, vpu::RoleRoot))
        return kExitFailed;
    // The client's own check: what it would refuse is not written.
    vpu::TrustRoot taken;
    int refusal = vpu::CheckNextRoot(previous, file.data(), file.size(), taken);
    if (refusal != vpu::RootTaken) {
        Fail("clients would refuse this root: " + std::string(vpu::RootRefusalText(refusal)) +
             " (sign it with a threshold of the previous root's root keys and of its own)");
        return kExitFailed;
    }
    if (!WriteFileAtomic(args.Positional()[0], file))
        return kExitFailed;
    printf("%s: root %u, %zu root keys (threshold %u), %zu release keys (threshold %u), %zu bytes\n",
           args.Positional()[0].c_str(), next.version, next.rootKeys.size(), rootThreshold, next.releaseKeys.size(),
           releaseThreshold, file.size());
    return kExitOk;
}

}  // namespace vputool
