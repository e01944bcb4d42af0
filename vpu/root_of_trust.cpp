// The root of trust: its format, the count of signers, the walk from version to version.
#include "vpu/root_of_trust.h"

#include <cstring>

#include "vpu/little_endian.h"
#include "vpu/file_stream.h"
#include "vpu/memory_stream.h"
#include "vpu/path_join.h"

namespace vpu {

// Reads and writes roots of trust and timestamps, and decides whether enough of the right keys
// signed a file. Both formats and the release checks rest on CountSigners, which counts distinct
// keys and leaves the threshold to its caller. WalkRoots starts from a root already held, fetches
// the next version, passes it through CheckNextRoot and makes it the base for the step after.
// KeptRoot runs that walk over a folder. The result governs process-wide checks once SetActiveRoot
// has stored it; expiry is a separate question, answered by RootFresh.
static const char kRootMagic[8] = {'V', 'P', 'U', 'R', 'O', 'O', 'T', '1'};
static const char kTimestampMagic[8] = {'V', 'P', 'U', 'S', 'T', 'M', 'P', '1'};

// Low byte first, so 0x0120 becomes 20 01. Bits above the sixteenth are dropped without notice, so
// a length passed here must stay below 65536.
static void AppendU16(std::vector<uint8_t>& out, size_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void AppendU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

static uint64_t GetU64(const uint8_t* p)
{
    uint64_t v = 0;
    // Starts at the highest byte because the value is stored low byte first; each turn shifts what
    // is already there up by eight bits.
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

TrustKey DsaTrustKey(const DsaPublicKey& key)
{
    TrustKey k;
    k.algorithm = AlgorithmDsaMd5;
    // The order p, q, g, y is part of the format: DsaKeyOf reads the parts back in it, and the key
    // id is computed from these bytes, so another order would give the same key another id.
    for (const std::vector<uint8_t>* part : {&key.p, &key.q, &key.g, &key.y}) {
        AppendU16(k.bytes, part->size());
        k.bytes.insert(k.bytes.end(), part->begin(), part->end());
    }
    return k;
}

// Undoes DsaTrustKey. On failure, out may already hold some of the parts, so it is of use only
// after true.
bool DsaKeyOf(const TrustKey& key, DsaPublicKey& out)
{
    if (key.algorithm != AlgorithmDsaMd5)
        return false;
    const uint8_t* p = key.bytes.data();
    size_t left = key.bytes.size();
    for (std::vector<uint8_t>* part : {&out.p, &out.q, &out.g, &out.y}) {
        if (left < 2)
            return false;
        size_t n = GetU16LE(p);
        // Compared by subtraction after the check for two bytes, so the test cannot wrap and the
        // copy below stays inside the key.
        if (left - 2 < n)
            return false;
        part->assign(p + 2, p + 2 + n);
        p += 2 + n;
        left -= 2 + n;
    }
    // Bytes left over after y make the key invalid, so one DSA key has a single accepted encoding
    // length.
    return left == 0;
}

// The number is plain decimal without padding, so version 2 gives "root-2.vpu"; the uninstall
// finds these files by the pattern "root-*.vpu".
std::string RootFileName(uint32_t version)
{
    return "root-" + std::to_string(version) + ".vpu";
}

// Thresholds of 1 and an expiry of 0 come from TrustRoot's defaults. There is no timestamp key, so
// CheckTimestamp fails under such a root.
TrustRoot RootOfDsaKey(const DsaPublicKey& key)
{
    TrustRoot root;
    root.version = 1;
    root.rootKeys.push_back(DsaTrustKey(key));
    root.releaseKeys = root.rootKeys;
    return root;
}

TrustRoot BuiltInRoot()
{
    return RootOfDsaKey(BuiltInPublicKey());
}

// Writes without checking: the count must fit one byte and each key length two. ReadKeys refuses a
// list of more than kRootKeysLimit keys, even though it can be written here.
static void AppendKeys(std::vector<uint8_t>& out, const std::vector<TrustKey>& keys)
{
    out.push_back((uint8_t)keys.size());
    for (const TrustKey& k : keys) {
        out.push_back(k.algorithm);
        AppendU16(out, k.bytes.size());
        out.insert(out.end(), k.bytes.begin(), k.bytes.end());
    }
}

std::vector<uint8_t> FormatRootBody(const TrustRoot& root)
{
    std::vector<uint8_t> out(kRootMagic, kRootMagic + 8);
    AppendU32LE(out, root.version);
    AppendU64(out, root.expires);
    out.push_back(root.rootThreshold);
    out.push_back(root.releaseThreshold);
    AppendKeys(out, root.rootKeys);
    AppendKeys(out, root.releaseKeys);
    AppendKeys(out, root.timestampKeys);
    return out;
}

// Moves p past the list, so that the next call starts at the next one. After a failure p and keys
// are left part way and the whole root has to be dropped.
static bool ReadKeys(const uint8_t*& p, const uint8_t* end, std::vector<TrustKey>& keys)
{
    if (p >= end)
        return false;
    unsigned count = *p++;
    if (count > kRootKeysLimit)
        return false;
    for (unsigned i = 0; i < count; i++) {
        if (end - p < 3)
            return false;
        TrustKey k;
        k.algorithm = p[0];
        size_t n = GetU16LE(p + 1);
        p += 3;
        if ((size_t)(end - p) < n)
            return false;
        k.bytes.assign(p, p + n);
        p += n;
        // The same key listed twice would fill two places in CountSigners, and one signature could
        // then meet a threshold of 2.
        for (const TrustKey& other : keys)
            if (other.algorithm == k.algorithm && other.bytes == k.bytes)
                return false;
        keys.push_back(k);
    }
    return true;
}

bool ParseRootBody(const uint8_t* data, size_t length, TrustRoot& root, size_t& bodyLength)
{
    root = TrustRoot();
    // 22 is the fixed part: 8 bytes of magic, 4 of version, 8 of expiry and two thresholds of one
    // byte each.
    if (!data || length < 22 || memcmp(data, kRootMagic, 8) != 0)
        return false;
    root.version = GetU32LE(data + 8);
    root.expires = GetU64(data + 12);
    root.rootThreshold = data[20];
    root.releaseThreshold = data[21];
    const uint8_t* p = data + 22;
    const uint8_t* end = data + length;
    if (!ReadKeys(p, end, root.rootKeys) || !ReadKeys(p, end, root.releaseKeys) ||
        !ReadKeys(p, end, root.timestampKeys))
        return false;
    // A threshold of 0 would pass a file nobody signed, and one above the key count could not be
    // met by any file.
    if (root.version == 0 || root.timestampKeys.size() > 1 || root.rootThreshold == 0 ||
        root.rootThreshold > root.rootKeys.size() || root.releaseThreshold == 0 ||
        root.releaseThreshold > root.releaseKeys.size())
        return false;
    // Bytes after the body are allowed here, since the signature blocks follow it. With one
    // Ed25519 root key, one such release key and no timestamp key the body is 22 + 36 + 36 + 1 =
    // 95 bytes.
    bodyLength = (size_t)(p - data);
    return true;
}

static bool DsaSignedBy(const TrustKey& key, const uint8_t* data, const SignatureBlock& block)
{
    DsaPublicKey dsa;
    if (!DsaKeyOf(key, dsa))
        return false;
    size_t n = (size_t)block.signedLength;
    if (block.type == BinarySigned)
        return DsaVerifyDigest(Md5Block(data, n), block.payload, 40, dsa);
    // A text signature counts only when FirstUnsignedTextByte returns the full signed length; an
    // earlier position means a byte the signature does not vouch for.
    if (block.type == TextSigned && FirstUnsignedTextByte(data, n) == n)
        return DsaVerifyDigest(TextDigestOf(data, n), block.payload, 40, dsa);
    return false;
}

static bool RoleForRelease(uint8_t role)
{
    return role == RolePackage || role == RoleDefinition || role == RoleList || role == RoleInstaller;
}

// Marks keys by their place in the list instead of counting signatures, so a key that signed
// twice, or a signature repeated in the block, adds one. The role filters the modern block only,
// as the DSA block carries none. Null or oversized data gives 0, which is below any valid
// threshold.
int CountSigners(const uint8_t* data, size_t length, uint8_t role, const std::vector<TrustKey>& keys)
{
    if (!data || length > 0x7FFFFFFF)
        return 0;
    std::vector<bool> counted(keys.size(), false);
    size_t modernEnd = length;
    MemoryStream s(data, (uint32_t)length);
    SignatureBlock dsa;
    bool hasDsa = FindSignatureBlock(s, dsa) && dsa.type != TextDigest;
    if (hasDsa) {
        for (size_t i = 0; i < keys.size(); i++)
            if (!counted[i] && keys[i].algorithm == AlgorithmDsaMd5 && DsaSignedBy(keys[i], data, dsa))
                counted[i] = true;
        // The DSA block is the outer one: a modern block, if there is one, lies inside the part it
        // signs and is searched for there.
        modernEnd = (size_t)dsa.signedLength;
    }
    ModernBlock block;
    // RoleAny stands for the four release roles, so a block made for a root or a timestamp does
    // not count under it.
    if (FindModernBlock(data, modernEnd, block) &&
        (role == RoleAny ? RoleForRelease(block.role) : block.role == role)) {
        std::vector<uint8_t> message;  // hashed once, when a signature names one of the keys
        for (const ModernSignature& sig : block.signatures) {
            if (sig.algorithm != AlgorithmEd25519)
                continue;  // an algorithm this build does not know
            for (size_t i = 0; i < keys.size(); i++) {
                if (counted[i] || keys[i].algorithm != AlgorithmEd25519 || keys[i].Id() != sig.keyId)
                    continue;
                if (message.empty())
                    message = ModernSignedMessage(block.role, data, block.signedLength);
                if (Ed25519Verify(keys[i].bytes.data(), keys[i].bytes.size(), message.data(), message.size(),
                                  sig.signature.data(), sig.signature.size()))
                    counted[i] = true;
            }
        }
    }
    int n = 0;
    for (bool c : counted)
        n += c ? 1 : 0;
    return n;
}

const char* RootRefusalText(int refusal)
{
    switch (refusal) {
    case RootTaken: return "taken";
    case RootTooLarge: return "larger than a root may be";
    case RootMalformed: return "not a well-formed root";
    case RootWrongVersion: return "not the next version";
    case RootPreviousKeys: return "not signed by enough root keys of the previous root";
    case RootOwnKeys: return "not signed by enough of its own root keys";
    }
    return "refused";
}

// The size comes first, so that nothing oversized is parsed, and the signatures last. next is
// filled even when the root is refused, so use it only after RootTaken. Expiry is not looked at:
// an expired root can still lead to its successor.
int CheckNextRoot(const TrustRoot& previous, const uint8_t* data, size_t length, TrustRoot& next)
{
    if (length > kRootSizeLimit)
        return RootTooLarge;
    size_t bodyLength = 0;
    if (!ParseRootBody(data, length, next, bodyLength))
        return RootMalformed;
    // At the highest version, adding 1 would wrap to 0.
    if (next.version != previous.version + 1 || previous.version == 0xFFFFFFFFu)
        return RootWrongVersion;
    // The previous root's keys approve the change, and below the new root's own keys show that
    // they can sign. Without the second check a root could name keys nobody holds, and no
    // successor could follow it.
    if (CountSigners(data, length, RoleRoot, previous.rootKeys) < previous.rootThreshold)
        return RootPreviousKeys;
    if (CountSigners(data, length, RoleRoot, next.rootKeys) < next.rootThreshold)
        return RootOwnKeys;
    // The signatures must cover the whole body: nothing unsigned between body and block.
    ModernBlock block;
    MemoryStream s(data, (uint32_t)length);
    SignatureBlock dsa;
    size_t end = FindSignatureBlock(s, dsa) ? (size_t)dsa.signedLength : length;
    // The innermost block tells where the signed content ends. For a body of 95 bytes this must be
    // 95; a file with 5 more signed bytes gives 100 and is refused.
    size_t covered = FindModernBlock(data, end, block) ? block.signedLength : end;
    if (covered != bodyLength)
        return RootMalformed;
    return RootTaken;
}

// The expiry second itself already counts as expired.
bool RootFresh(const TrustRoot& root, uint64_t now)
{
    return root.expires == 0 || now < root.expires;
}

bool ReleaseSigned(const TrustRoot& root, const uint8_t* data, size_t length, uint8_t role)
{
    return CountSigners(data, length, role, root.releaseKeys) >= root.releaseThreshold;
}

// A DSA block takes precedence over a modern one, and one of the digest-only kind ends the search
// with false. The payload identifies a file but proves nothing: no signature is checked here.
bool FilePayload(const uint8_t* data, size_t length, uint8_t payload[kSignaturePayloadLength])
{
    if (!data || length > 0x7FFFFFFF)
        return false;
    MemoryStream s(data, (uint32_t)length);
    SignatureBlock dsa;
    if (FindSignatureBlock(s, dsa)) {
        if (dsa.type == TextDigest)
            return false;
        memcpy(payload, dsa.payload, kSignaturePayloadLength);
        return true;
    }
    ModernBlock block;
    if (!FindModernBlock(data, length, block))
        return false;
    for (const ModernSignature& sig : block.signatures)
        if (sig.algorithm == AlgorithmEd25519 && sig.signature.size() >= kSignaturePayloadLength) {
            memcpy(payload, sig.signature.data(), kSignaturePayloadLength);
            return true;
        }
    return false;
}

size_t SignedFileEnd(const uint8_t* data, size_t length)
{
    if (!data || length > 0x7FFFFFFF)
        return 0;
    MemoryStream s(data, (uint32_t)length);
    SignatureBlock dsa;
    if (FindSignatureBlock(s, dsa)) {
        // A text block may be followed by one line end, which belongs to it: with 1000 signed
        // bytes and CR LF the end is 1000 + 96 + 2 = 1098. Without any block the result is 0.
        size_t end = (size_t)dsa.signedLength + (dsa.type == TextSigned ? 96 : 48);
        if (dsa.type != BinarySigned) {
            if (end < length && data[end] == '\r')
                end++;
            if (end < length && data[end] == '\n')
                end++;
        }
        return end;
    }
    ModernBlock block;
    return FindModernBlock(data, length, block) ? length : 0;
}

bool VerifyUnderRoot(const TrustRoot& root, const uint8_t* data, size_t length, const uint8_t* expected, int kind,
                     uint8_t role)
{
    if (kind != SignatureSigned && kind != SignatureAny && kind != SignatureBinary)
        return false;
    // A file that must be signed over every byte: its DSA block, where it has one, is the
    // binary kind (the release keys' signatures cover every byte before their block anyway).
    if (kind == SignatureBinary && length <= 0x7FFFFFFF) {
        MemoryStream s(data, (uint32_t)length);
        SignatureBlock dsa;
        if (FindSignatureBlock(s, dsa) && dsa.type != BinarySigned)
            return false;
    }
    uint8_t payload[kSignaturePayloadLength];
    if (!FilePayload(data, length, payload))
        return false;
    // A null expected skips this comparison. A match only shows that it is the file the definition
    // names; the release keys must still have signed it.
    if (expected && memcmp(expected, payload, kSignaturePayloadLength) != 0)
        return false;
    return ReleaseSigned(root, data, length, role);
}

std::string KeyIdText(const KeyId& id)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : id) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

static std::string KeyText(uint8_t algorithm, const KeyId& id)
{
    return std::string(algorithm == AlgorithmDsaMd5 ? "DSA" : algorithm == AlgorithmEd25519 ? "Ed25519" : "unknown") +
           " key " + KeyIdText(id);
}

// Builds log text and decides nothing. Modern signatures are listed by the key ids they claim,
// without being verified. A DSA signature that fails under the built-in key, as after a change to
// the file, reads as "an unknown DSA key".
std::string RefusalText(const TrustRoot& root, const uint8_t* data, size_t length)
{
    std::string signers;
    if (data && length <= 0x7FFFFFFF) {
        MemoryStream s(data, (uint32_t)length);
        SignatureBlock dsa;
        size_t end = length;
        if (FindSignatureBlock(s, dsa) && dsa.type != TextDigest) {
            // A DSA block names no key: it is the built-in key's when that key checks it.
            TrustKey builtIn = DsaTrustKey(BuiltInPublicKey());
            signers = CountSigners(data, length, RoleAny, {builtIn}) ? KeyText(AlgorithmDsaMd5, builtIn.Id())
                                                                       : std::string("an unknown DSA key");
            end = (size_t)dsa.signedLength;
        }
        ModernBlock block;
        if (FindModernBlock(data, end, block))
            for (const ModernSignature& sig : block.signatures)
                signers += (signers.empty() ? "" : ", ") + KeyText(sig.algorithm, sig.keyId);
    }
    std::string taken;
    for (const TrustKey& k : root.releaseKeys)
        taken += (taken.empty() ? "" : ", ") + KeyText(k.algorithm, k.Id());
    return "signed by " + (signers.empty() ? std::string("no key") : signers) + "; root " +
           std::to_string(root.version) + " takes " + std::to_string(root.releaseThreshold) + " of " + taken;
}

// A file that cannot be opened or read leaves data empty, and the text then says it is signed by
// no key.
std::string FileRefusalText(const TrustRoot& root, const std::string& path)
{
    std::vector<uint8_t> data;
    FileStream f;
    if (f.Open(path, FileRead)) {
        int64_t size = f.Size();
        uint8_t* block = size >= 0 && size <= 0x7FFFFFFF ? f.ReadBlock((uint32_t)size) : nullptr;
        if (block) {
            data.assign(block, block + size);
            f.ReleaseBlock(block);
        }
    }
    return RefusalText(root, data.data(), data.size());
}

RootWalk WalkRoots(const TrustRoot& start, const std::function<bool(uint32_t, std::vector<uint8_t>&)>& fetch,
                   int maxSteps)
{
    RootWalk walk;
    walk.newest = start;
    for (int step = 0;; step++) {
        if (walk.newest.version == 0xFFFFFFFFu)
            return walk;
        uint32_t version = walk.newest.version + 1;
        std::vector<uint8_t> bytes;
        // Asked before the step limit is tested, so a walk that ends exactly at the newest version
        // reports WalkUpToDate. With a limit of 16, WalkStepLimit means that a seventeenth file
        // was there; it is not checked.
        if (!fetch(version, bytes))
            return walk;
        if (step >= maxSteps) {
            walk.stop = WalkStepLimit;
            return walk;
        }
        TrustRoot next;
        // A refusal ends the walk with newest still at the last good root; later versions are not
        // tried, since each is checked against the one before it.
        int refusal = CheckNextRoot(walk.newest, bytes.data(), bytes.size(), next);
        if (refusal != RootTaken) {
            walk.stop = WalkRefused;
            walk.refusal = refusal;
            walk.refusedVersion = version;
            return walk;
        }
        walk.newest = next;
        walk.taken.push_back(bytes);
    }
}

std::vector<uint8_t> FormatTimestampBody(uint64_t expires, const Md5Digest& definition)
{
    std::vector<uint8_t> out(kTimestampMagic, kTimestampMagic + 8);
    AppendU64(out, expires);
    out.insert(out.end(), definition.begin(), definition.end());
    return out;
}

bool CheckTimestamp(const TrustRoot& root, const uint8_t* data, size_t length, const Md5Digest& definition,
                    uint64_t now)
{
    // The body is 8 bytes of magic, 8 of expiry and 16 of digest, 32 in all. The modern block must
    // cover exactly these and end the file.
    if (!data || length < 32 || length > kRootSizeLimit || memcmp(data, kTimestampMagic, 8) != 0)
        return false;
    ModernBlock block;
    if (!FindModernBlock(data, length, block) || block.signedLength != 32 || block.end != length)
        return false;
    if (CountSigners(data, length, RoleTimestamp, root.timestampKeys) < 1)
        return false;
    if (memcmp(data + 16, definition.data(), 16) != 0)
        return false;
    uint64_t expires = GetU64(data + 8);
    // Unlike in a root, an expiry of 0 does not mean never: no time is below 0, so such a
    // timestamp is refused.
    return now < expires;
}

// Checks the whole chain again on each call instead of relying on the files having been checked
// when stored. A missing or altered file ends it: with root-2 and root-4 but no root-3, the result
// is root 2. Expiry is left to the caller.
TrustRoot KeptRoot(const std::string& folder)
{
    RootWalk walk = WalkRoots(BuiltInRoot(), [&](uint32_t version, std::vector<uint8_t>& bytes) {
        // A root past the bound is read one byte past it, and refused as too large.
        return ReadFileBytes(JoinPath(folder, RootFileName(version)), (int64_t)kRootSizeLimit, bytes, true);
    }, 0x7FFFFFFF);
    return walk.newest;
}

static TrustRoot& ActiveRootStore()
{
    // Created on first use, so code running during static initialisation elsewhere already finds
    // root 1 here.
    static TrustRoot root = BuiltInRoot();
    return root;
}

const TrustRoot& ActiveRoot()
{
    return ActiveRootStore();
}

// Replaces the root in place, so a reference obtained from ActiveRoot shows the new one. The
// assignment takes no lock; set the root while no other thread is reading it.
void SetActiveRoot(const TrustRoot& root)
{
    ActiveRootStore() = root;
}

// Looks at the release side alone; root keys, timestamp key and version may differ from root 1.
// All four DSA numbers must match, so a different DSA key gives false.
bool ActiveRootIsDsaOnly()
{
    const TrustRoot& root = ActiveRoot();
    if (root.releaseKeys.size() != 1 || root.releaseThreshold != 1)
        return false;
    DsaPublicKey dsa;
    if (!DsaKeyOf(root.releaseKeys[0], dsa))
        return false;
    const DsaPublicKey& built = BuiltInPublicKey();
    return dsa.p == built.p && dsa.q == built.q && dsa.g == built.g && dsa.y == built.y;
}

}  // namespace vpu
