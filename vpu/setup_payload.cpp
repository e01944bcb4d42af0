#include "vpu/setup_payload.h"

#include <cstring>

#include "vpu/full_package.h"
#include "vpu/little_endian.h"
#include "vpu/md5.h"
#include "vpu/memory_stream.h"
#include "vpu/zlib_block.h"

namespace vpu {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

}  // namespace

const char kSetupTrailerMagic[8] = {'C', 'V', 'S', 'E', 'T', 'U', 'P', '2'};

bool HasSetupFileName(const std::vector<SetupFile>& files, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; i++)
        if (SameName(files[i].name, name))
            return true;
    return false;
}

bool IsSetupFileName(const std::string& name)
{
    if (name.empty() || name.size() > kSetupMaxNameLength || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool ParseSetupPayload(const uint8_t* image, size_t signedLength, SetupPayload& payload)
{
    payload = SetupPayload();
    if (!image || signedLength < kSetupTrailerLength)
        return false;
    const uint8_t* trailer = image + signedLength - kSetupTrailerLength;
    if (memcmp(trailer + 16, kSetupTrailerMagic, sizeof kSetupTrailerMagic) != 0)
        return false;
    const uint64_t start = GetU32LE(trailer), directory = GetU32LE(trailer + 4), count = GetU32LE(trailer + 8);
    const uint32_t kind = GetU32LE(trailer + 12);
    const uint64_t directoryEnd = signedLength - kSetupTrailerLength;
    if ((kind != SetupWeb && kind != SetupOffline) || count > kSetupMaxFiles || start > directory ||
        directory > directoryEnd)
        return false;
    payload.kind = (int)kind;
    uint64_t at = directory, unpacked = 0;
    for (uint64_t i = 0; i < count; i++) {
        if (directoryEnd - at < 4)
            return false;
        const uint32_t nameLength = GetU32LE(image + at);
        at += 4;
        if (nameLength == 0 || nameLength > kSetupMaxNameLength || directoryEnd - at < nameLength + 16ull)
            return false;
        SetupFile f;
        f.name.assign((const char*)image + at, nameLength);
        at += nameLength;
        f.offset = GetU32LE(image + at);
        f.stored = GetU32LE(image + at + 4);
        f.size = GetU32LE(image + at + 8);
        f.time = GetU32LE(image + at + 12);
        at += 16;
        unpacked += f.size;
        // A stream is always smaller than its file (else the file is stored as itself).
        if (!IsSetupFileName(f.name) || HasSetupFileName(payload.files, payload.files.size(), f.name) ||
            f.offset < start || (uint64_t)f.offset + f.stored > directory || f.stored > f.size ||
            unpacked > kSetupMaxUnpacked)
            return false;
        payload.files.push_back(f);
    }
    // The directory ends exactly at the trailer: nothing unaccounted for inside the signed part.
    return at == directoryEnd;
}

bool UnpackSetupFile(const uint8_t* image, const SetupFile& file, std::vector<uint8_t>& out)
{
    out.clear();
    if (!image || file.stored > file.size || file.size > kSetupMaxUnpacked)
        return false;
    const uint8_t* stored = image + file.offset;
    if (file.stored == file.size) {
        out.assign(stored, stored + file.size);
        return true;
    }
    if (!UncompressBlock(stored, file.stored, file.size, out) || out.size() != file.size) {
        out.clear();
        return false;
    }
    return true;
}

int FindInstallerPackage(const SetupPayload& payload)
{
    static const char kPrefix[] = "orlin-";
    int found = -1;
    for (size_t i = 0; i < payload.files.size(); i++) {
        const std::string& name = payload.files[i].name;
        const size_t fixed = sizeof kPrefix - 1 + 4;  // "orlin-" and ".vpu"
        if (name.size() <= fixed || name.size() - fixed > 8 || name.compare(0, sizeof kPrefix - 1, kPrefix) != 0 ||
            name.compare(name.size() - 4, 4, ".vpu") != 0)
            continue;
        bool hex = true;
        for (size_t k = sizeof kPrefix - 1; k < name.size() - 4; k++)
            hex &= (name[k] >= '0' && name[k] <= '9') || (name[k] >= 'a' && name[k] <= 'f');
        if (!hex)
            continue;
        if (found != -1)
            return -1;
        found = (int)i;
    }
    return found;
}

bool UnpackSetupInstaller(const std::vector<uint8_t>& package, uint64_t unpacked, std::vector<uint8_t>& program)
{
    program.clear();
    // The program's declared length joins what the payload unpacks to, under the same bound.
    if (package.size() < 24 || memcmp(package.data(), kFullPackageMagic, 16) != 0 ||
        unpacked + GetU32LE(package.data() + 16) > kSetupMaxUnpacked)
        return false;
    MemoryStream stream(package.data(), (uint32_t)package.size());
    return ReadFullPackage(stream, program) && !program.empty();
}

bool CheckSetupImageUnderRoots(const uint8_t* image, size_t length, const TrustRoot& start, SetupPayload& payload,
                               TrustRoot* newest)
{
    payload = SetupPayload();
    if (!image || length == 0 || length > 0x7FFFFFFF)
        return false;
    // The payload ends where the innermost signature block starts.
    MemoryStream stream(image, (uint32_t)length);
    SignatureBlock block;
    size_t end = length;
    if (FindSignatureBlock(stream, block)) {
        if (block.type != BinarySigned || block.signedLength < 0 || (uint64_t)block.signedLength > length)
            return false;
        end = (size_t)block.signedLength;
    }
    ModernBlock modern;
    if (FindModernBlock(image, end, modern))
        end = modern.signedLength;
    else if (end == length)
        return false;
    if (!ParseSetupPayload(image, end, payload))
        return false;
    // The carried roots, checked link by link; a setup carries only the ones it needs.
    RootWalk walk = WalkRoots(start, [&](uint32_t version, std::vector<uint8_t>& bytes) {
        const std::string name = RootFileName(version);
        for (const SetupFile& f : payload.files)
            if (f.name == name && f.size <= kRootSizeLimit)
                return UnpackSetupFile(image, f, bytes);
        return false;
    });
    if (newest)
        *newest = walk.newest;
    if (!ReleaseSigned(walk.newest, image, length, RoleInstaller)) {
        payload = SetupPayload();
        return false;
    }
    return true;
}

bool CheckSetupImage(const uint8_t* image, size_t length, const DsaPublicKey& key, SetupPayload& payload)
{
    payload = SetupPayload();
    if (!image || length == 0 || length > 0x7FFFFFFF)
        return false;
    MemoryStream stream(image, (uint32_t)length);
    SignatureBlock block;
    if (!FindSignatureBlock(stream, block) || block.type != BinarySigned || block.signedLength < 0 ||
        (uint64_t)block.signedLength > length)
        return false;
    const Md5Digest digest = Md5Block(image, (size_t)block.signedLength);
    if (!DsaVerifyDigest(digest, block.payload, kSignaturePayloadLength, key))
        return false;
    return ParseSetupPayload(image, (size_t)block.signedLength, payload);
}

}  // namespace vpu
