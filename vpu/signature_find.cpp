// Finding the signature block at the end of a file.
#include <cstring>

#include "vpu/little_endian.h"
#include "vpu/signature.h"
#include "vpu/hex.h"

namespace vpu {

static const char kBinaryMarker[8] = {'Q', 'D', 'X', 'S', 'i', 'g', 'n', 'd'};
static const char kTextMarker[8] = {'Q', 'D', 'X', 'S', 'i', 'g', 'n', 'A'};
static const char kDigestMarker[8] = {'Q', 'D', 'X', '_', 'M', 'D', '5', 'a'};

// Reads exactly count bytes at offset.
static bool ReadAt(ByteStream& s, int64_t offset, void* buffer, uint32_t count)
{
    if (offset < 0 || offset + count > s.Size())
        return false;
    if (s.Seek(offset, SeekBegin) != offset)
        return false;
    return s.ReadAll(buffer, count);
}


static bool DecodeHex(const uint8_t* text, size_t bytes, uint8_t* out)
{
    for (size_t i = 0; i < bytes; i++) {
        int hi = HexDigitValue(text[2 * i]), lo = HexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = (uint8_t)(hi * 16 + lo);
    }
    return true;
}

// The block sits just before the certificate table of a Windows executable.
static bool FindBeforeCertificates(ByteStream& s, int64_t& c)
{
    uint8_t b[4];
    if (!ReadAt(s, 0, b, 2) || !((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M')))
        return false;
    if (!ReadAt(s, 60, b, 4))
        return false;
    int64_t e = GetU32LE(b);
    if (!ReadAt(s, e, b, 4) || memcmp(b, "PE\0\0", 4) != 0)
        return false;
    if (!ReadAt(s, e + 20, b, 2) || GetU16LE(b) < 96)
        return false;
    if (!ReadAt(s, e + 116, b, 4) || GetU32LE(b) < 5)
        return false;
    if (!ReadAt(s, e + 152, b, 4))
        return false;
    c = GetU32LE(b);
    if (c == 0)
        return false;
    if (c > 7) {
        for (int i = 0; i < 7; i++) {
            uint8_t z;
            if (!ReadAt(s, c - 1, &z, 1) || z != 0)
                break;
            c--;
        }
    }
    return true;
}

static bool FindBinary(ByteStream& s, SignatureBlock& block)
{
    int64_t n = s.Size();
    if (n < 48)
        return false;
    uint8_t marker[8];
    int64_t end = n;
    if (!ReadAt(s, n - 8, marker, 8) || memcmp(marker, kBinaryMarker, 8) != 0) {
        if (!FindBeforeCertificates(s, end))
            return false;
        if (end < 48 || !ReadAt(s, end - 8, marker, 8) || memcmp(marker, kBinaryMarker, 8) != 0)
            return false;
    }
    if (!ReadAt(s, end - 48, block.payload, 40))
        return false;
    block.type = BinarySigned;
    block.payloadLength = 40;
    block.signedLength = end - 48;
    return true;
}

// Text blocks: the closing marker within the last 107 bytes, then the opening one.
static bool FindText(ByteStream& s, const char* marker, uint32_t payloadBytes, int type, SignatureBlock& block)
{
    int64_t n = s.Size();
    if (n < 8)
        return false;
    int64_t tailStart = n - 107 > 0 ? n - 107 : 0;
    uint8_t tail[107];
    uint32_t tailLength = (uint32_t)(n - tailStart);
    if (!ReadAt(s, tailStart, tail, tailLength))
        return false;
    int64_t m = -1;
    for (int64_t pos = n - 8, tries = 0; tries < 100 && pos > 0; pos--, tries++) {
        if (memcmp(tail + (pos - tailStart), marker, 8) == 0) {
            m = pos;
            break;
        }
    }
    int64_t body = 8 + 2 * (int64_t)payloadBytes;  // opening marker and hex digits
    if (m < body)
        return false;
    uint8_t text[8 + 80];
    if (!ReadAt(s, m - body, text, (uint32_t)body) || memcmp(text, marker, 8) != 0)
        return false;
    uint8_t payload[40] = {};
    if (!DecodeHex(text + 8, payloadBytes, payload))
        return false;
    memcpy(block.payload, payload, sizeof payload);
    block.type = type;
    block.payloadLength = payloadBytes;
    block.signedLength = m - body;
    return true;
}

bool FindSignatureBlock(ByteStream& stream, SignatureBlock& block)
{
    block = SignatureBlock();
    if (FindBinary(stream, block) || FindText(stream, kTextMarker, 40, TextSigned, block) ||
        FindText(stream, kDigestMarker, 16, TextDigest, block))
        return true;
    block = SignatureBlock();
    return false;
}

static std::string HexText(const uint8_t* data, size_t length)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < length; i++) {
        s += hex[data[i] >> 4];
        s += hex[data[i] & 15];
    }
    return s;
}

std::string FormatBinarySignedBlock(const uint8_t* payload)
{
    return std::string((const char*)payload, 40) + std::string(kBinaryMarker, 8);
}

std::string FormatTextSignedBlock(const uint8_t* payload)
{
    std::string m(kTextMarker, 8);
    return m + HexText(payload, 40) + m;
}

std::string FormatTextDigestBlock(const Md5Digest& digest)
{
    std::string m(kDigestMarker, 8);
    return m + HexText(digest.data(), 16) + m;
}

}  // namespace vpu
