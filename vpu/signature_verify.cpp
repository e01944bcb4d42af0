// Checking a file's signature block: DSA over MD5, or MD5 alone for text.
#include <cstdio>
#include <cstring>

#include "vpu/big_number.h"
#include "vpu/file_stream.h"
#include "vpu/memory_stream.h"
#include "vpu/root_of_trust.h"
#include "vpu/signature.h"

namespace vpu {

bool DsaVerifyDigest(const Md5Digest& digest, const uint8_t* payload, size_t length, const DsaPublicKey& key)
{
    // r and s are each as long as q.
    size_t qBytes = key.q.size();
    while (qBytes > 0 && key.q[key.q.size() - qBytes] == 0)
        qBytes--;
    if (qBytes == 0 || key.p.empty() || key.g.empty() || key.y.empty() || !payload || length != 2 * qBytes)
        return false;
    const BigNumber q = BigFromBytes(key.q.data(), key.q.size());
    const BigNumber r = BigFromBytes(payload, qBytes), s = BigFromBytes(payload + qBytes, qBytes);
    if (r.empty() || BigCompare(r, q) >= 0 || s.empty() || BigCompare(s, q) >= 0)
        return false;
    // p and q are odd primes in any sound key; anything else checks nothing.
    OddModulus modQ, modP;
    if (!modQ.Set(q) || !modP.Set(BigFromBytes(key.p.data(), key.p.size())))
        return false;
    // w = s^-1 mod q by Fermat (q prime), confirmed: s w = 1.
    const BigNumber w = modQ.Power(s, BigSubtract(q, BigFromWord(2)));
    if (BigCompare(modQ.Multiply(s, w), BigFromWord(1)) != 0)
        return false;
    const BigNumber u1 = modQ.Multiply(BigFromBytes(digest.data(), digest.size()), w);
    const BigNumber u2 = modQ.Multiply(r, w);
    const BigNumber v = modP.PowerPair(BigFromBytes(key.g.data(), key.g.size()), u1,
                                       BigFromBytes(key.y.data(), key.y.size()), u2);
    return BigCompare(BigMod(v, q), r) == 0;
}

bool DsaVerifyDigest(const Md5Digest& digest, const uint8_t* payload, size_t length)
{
    return DsaVerifyDigest(digest, payload, length, BuiltInPublicKey());
}

Md5Digest TextDigestOf(const uint8_t* data, size_t length)
{
    Md5 md;
    size_t run = 0;  // printable bytes not yet hashed, ending at i
    for (size_t i = 0; i < length; i++) {
        if (data[i] >= 0x20 && data[i] <= 0x7F) {
            run++;
            continue;
        }
        md.Update(data + i - run, run);
        run = 0;
    }
    md.Update(data + length - run, run);
    return md.Final();
}

size_t FirstUnsignedTextByte(const uint8_t* data, size_t length)
{
    // The digest sees neither tab, CR nor LF, so each may have been inserted anywhere: the
    // text passes only when no such insertion could change what a profile reader takes
    // from it. Every line is a group header, a key=value line, a comment or blank; a
    // tab stands only where the reader trims blanks; a CR is part of a line end.
    size_t line = 0;
    while (line < length) {
        size_t end = line;
        while (end < length && data[end] != '\r' && data[end] != '\n')
            end++;
        for (size_t i = line; i < end; i++)
            if ((data[i] < 0x20 && data[i] != '\t') || data[i] > 0x7F)
                return i;
        if (end < length && data[end] == '\r' && end + 1 < length && data[end + 1] != '\r' && data[end + 1] != '\n')
            return end;
        size_t a = line, b = end;
        while (a < b && (data[a] == ' ' || data[a] == '\t'))
            a++;
        while (b > a && (data[b - 1] == ' ' || data[b - 1] == '\t'))
            b--;
        if (a < b && data[a] != ';') {
            const uint8_t* eq = data[a] == '[' ? nullptr : (const uint8_t*)memchr(data + a, '=', b - a);
            if (data[a] == '[' ? data[b - 1] != ']' || b - a < 3 : !eq || eq == data + a)
                return line;
            // Inside a key, a value or a group name a tab would split a word unseen.
            size_t k = eq ? (size_t)(eq - data) : b;
            size_t keyEnd = k, valueStart = eq ? k + 1 : b;
            while (keyEnd > a && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
                keyEnd--;
            while (valueStart < b && (data[valueStart] == ' ' || data[valueStart] == '\t'))
                valueStart++;
            if (keyEnd == a || memchr(data + a, '\t', keyEnd - a) || memchr(data + valueStart, '\t', b - valueStart))
                return line;
        }
        line = end < length ? end + 1 : end;
    }
    return length;
}

namespace {

// The found block is of a type the caller demands and carries the expected payload.
bool BlockAccepted(const SignatureBlock& block, const uint8_t* expected, int kind)
{
    if (kind != SignatureAny && kind != SignatureSigned && kind != SignatureDigest && kind != SignatureBinary)
        return false;
    if (kind == SignatureBinary && block.type != BinarySigned)
        return false;
    if (kind == SignatureSigned && block.type == TextDigest)
        return false;
    if (kind == SignatureDigest && block.type != TextDigest)
        return false;
    return !expected || memcmp(expected, block.payload, kind == SignatureDigest ? 16 : 40) == 0;
}

bool SignedPartPasses(const uint8_t* part, size_t length, const SignatureBlock& block, const DsaPublicKey& key)
{
    if (block.type == BinarySigned)
        return DsaVerifyDigest(Md5Block(part, length), block.payload, 40, key);
    if (FirstUnsignedTextByte(part, length) != length)
        return false;
    Md5Digest d = TextDigestOf(part, length);
    if (block.type == TextSigned)
        return DsaVerifyDigest(d, block.payload, 40, key);
    return memcmp(d.data(), block.payload, 16) == 0;
}

size_t BlockLength(int type)
{
    return type == TextSigned ? 96 : 48;
}

}  // namespace

bool VerifyFile(const std::string& path, const uint8_t* expected, int kind, const DsaPublicKey& key)
{
    if (kind == SignatureNone)
        return true;
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    SignatureBlock block;
    if (!FindSignatureBlock(f, block) || !BlockAccepted(block, expected, kind))
        return false;
    if (block.signedLength > 0x7FFFFFFF || f.Seek(0, SeekBegin) != 0)
        return false;
    uint8_t* part = f.ReadBlock((uint32_t)block.signedLength);
    if (!part)
        return false;
    bool ok = SignedPartPasses(part, (size_t)block.signedLength, block, key);
    f.ReleaseBlock(part);
    return ok;
}

int FileSignatureBlockType(const std::string& path)
{
    FileStream f;
    SignatureBlock block;
    if (!f.Open(path, FileRead) || !FindSignatureBlock(f, block))
        return -1;
    return block.type;
}

const char* SignatureRefusalText(int blockType, int kind)
{
    if (blockType < 0)
        return "it carries no signature block";
    if (kind == SignatureBinary && blockType != BinarySigned)
        return "it carries a text signature block, which does not cover its line ends; only a block signed over "
               "every byte is taken";
    if (kind == SignatureDigest && blockType != TextDigest)
        return "it carries no digest block";
    if (kind == SignatureSigned && blockType == TextDigest)
        return "it carries a digest block without a signature";
    return "its signature does not match its bytes";
}

// Under root 1 (or any root whose one release key is the built-in DSA key) the check is
// exactly the DSA one; a later root decides signatures by its release keys and threshold.
// The text digest, which guards against damage only and names no key, is checked as ever.
static bool KeyedByRoot(int kind)
{
    return kind != SignatureNone && kind != SignatureDigest && !ActiveRootIsDsaOnly();
}

bool VerifyFile(const std::string& path, const uint8_t* expected, int kind, uint8_t role)
{
    if (!KeyedByRoot(kind))
        return VerifyFile(path, expected, kind, BuiltInPublicKey());
    std::vector<uint8_t> data;
    if (!ReadFileBytes(path, 0x7FFFFFFF, data))
        return false;
    return VerifyUnderRoot(ActiveRoot(), data.data(), data.size(), expected, kind, role) ||
           (kind == SignatureAny && VerifyFile(path, expected, SignatureDigest, BuiltInPublicKey()));
}

bool VerifyFile(const std::string& path, const uint8_t* expected, int kind)
{
    return VerifyFile(path, expected, kind, (uint8_t)RoleAny);
}

bool VerifiedTextLength(const uint8_t* data, size_t length, const uint8_t* expected, int kind,
                        const DsaPublicKey& key, size_t& keep)
{
    keep = 0;
    if (kind == SignatureNone) {
        keep = length;
        return true;
    }
    if (!data || length > 0x7FFFFFFF)
        return false;
    MemoryStream s(data, (uint32_t)length);
    SignatureBlock block;
    if (!FindSignatureBlock(s, block) || !BlockAccepted(block, expected, kind) ||
        !SignedPartPasses(data, (size_t)block.signedLength, block, key))
        return false;
    size_t end = (size_t)block.signedLength + BlockLength(block.type);
    if (block.type != BinarySigned) {
        if (end < length && data[end] == '\r')
            end++;
        if (end < length && data[end] == '\n')
            end++;
    }
    keep = end;
    return true;
}

bool VerifiedTextLength(const uint8_t* data, size_t length, const uint8_t* expected, int kind, size_t& keep)
{
    if (KeyedByRoot(kind)) {
        keep = 0;
        if (VerifyUnderRoot(ActiveRoot(), data, length, expected, kind, RoleAny)) {
            keep = SignedFileEnd(data, length);
            return true;
        }
        return kind == SignatureAny &&
               VerifiedTextLength(data, length, expected, SignatureDigest, BuiltInPublicKey(), keep);
    }
    return VerifiedTextLength(data, length, expected, kind, BuiltInPublicKey(), keep);
}

bool ReadVerifiedText(const std::string& path, const uint8_t* expected, int kind, const DsaPublicKey& key,
                      std::string& text)
{
    text.clear();
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    int64_t size = f.Size();
    if (size < 0 || size > 0x7FFFFFFF)
        return false;
    uint8_t* data = f.ReadBlock((uint32_t)size);
    if (!data)
        return false;
    size_t keep;
    bool ok = VerifiedTextLength(data, (size_t)size, expected, kind, key, keep);
    if (ok)
        text.assign((const char*)data, keep);
    f.ReleaseBlock(data);
    return ok;
}

bool ReadVerifiedText(const std::string& path, const uint8_t* expected, int kind, std::string& text)
{
    text.clear();
    if (!KeyedByRoot(kind))
        return ReadVerifiedText(path, expected, kind, BuiltInPublicKey(), text);
    std::vector<uint8_t> data;
    size_t keep;
    if (!ReadFileBytes(path, 0x7FFFFFFF, data) || !VerifiedTextLength(data.data(), data.size(), expected, kind, keep))
        return false;
    text.assign((const char*)data.data(), keep);
    return true;
}

bool AppendBinarySignature(const std::string& path, const uint8_t* payload)
{
    FILE* f = fopen(path.c_str(), "ab");
    if (!f)
        return false;
    std::string block = FormatBinarySignedBlock(payload);
    bool ok = fwrite(block.data(), 1, block.size(), f) == block.size();
    if (fclose(f) != 0)
        ok = false;
    return ok;
}

}  // namespace vpu
