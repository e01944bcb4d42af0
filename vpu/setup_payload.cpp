#include "vpu/setup_payload.h"

#include <cstring>

#include "vpu/little_endian.h"
#include "vpu/md5.h"
#include "vpu/memory_stream.h"
#include "vpu/zlib_block.h"

namespace vpu {

namespace {

const char kTrailerMagic[8] = {'C', 'V', 'S', 'E', 'T', 'U', 'P', '2'};
const uint32_t kTrailerLength = 24;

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

bool HasName(const std::vector<SetupFile>& files, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; i++)
        if (SameName(files[i].name, name))
            return true;
    return false;
}

}  // namespace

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

bool BuildSetupPayload(uint32_t imageLength, int kind, std::vector<SetupFile>& files,
                       const std::vector<std::vector<uint8_t>>& data, std::vector<uint8_t>& out)
{
    if ((kind != SetupWeb && kind != SetupOffline) || files.size() != data.size() || files.size() > kSetupMaxFiles)
        return false;
    out.clear();
    uint64_t at = imageLength, unpacked = 0;
    for (size_t i = 0; i < files.size(); i++) {
        if (!IsSetupFileName(files[i].name) || HasName(files, i, files[i].name))
            return false;
        unpacked += data[i].size();
        if (unpacked > kSetupMaxUnpacked)
            return false;
        std::vector<uint8_t> packed;
        if (!CompressBlock(data[i].data(), data[i].size(), packed))
            return false;
        const std::vector<uint8_t>& stored = packed.size() < data[i].size() ? packed : data[i];
        files[i].offset = (uint32_t)at;
        files[i].stored = (uint32_t)stored.size();
        files[i].size = (uint32_t)data[i].size();
        out.insert(out.end(), stored.begin(), stored.end());
        at += stored.size();
        if (at > 0x7FFFFFFF)
            return false;
    }
    const uint32_t directory = (uint32_t)at;
    for (const SetupFile& f : files) {
        AppendU32LE(out, (uint32_t)f.name.size());
        out.insert(out.end(), f.name.begin(), f.name.end());
        AppendU32LE(out, f.offset);
        AppendU32LE(out, f.stored);
        AppendU32LE(out, f.size);
        AppendU32LE(out, f.time);
    }
    AppendU32LE(out, imageLength);
    AppendU32LE(out, directory);
    AppendU32LE(out, (uint32_t)files.size());
    AppendU32LE(out, (uint32_t)kind);
    out.insert(out.end(), kTrailerMagic, kTrailerMagic + sizeof kTrailerMagic);
    return imageLength + (uint64_t)out.size() <= 0x7FFFFFFF;
}

bool ParseSetupPayload(const uint8_t* image, size_t signedLength, SetupPayload& payload)
{
    payload = SetupPayload();
    if (!image || signedLength < kTrailerLength)
        return false;
    const uint8_t* trailer = image + signedLength - kTrailerLength;
    if (memcmp(trailer + 16, kTrailerMagic, sizeof kTrailerMagic) != 0)
        return false;
    const uint64_t start = GetU32LE(trailer), directory = GetU32LE(trailer + 4), count = GetU32LE(trailer + 8);
    const uint32_t kind = GetU32LE(trailer + 12);
    const uint64_t directoryEnd = signedLength - kTrailerLength;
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
        if (!IsSetupFileName(f.name) || HasName(payload.files, payload.files.size(), f.name) || f.offset < start ||
            (uint64_t)f.offset + f.stored > directory || f.stored > f.size || unpacked > kSetupMaxUnpacked)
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
