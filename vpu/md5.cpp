// MD5 (RFC 1321), written out in the plain way: 64-byte blocks, four rounds of sixteen steps.
#include "vpu/md5.h"

#include <cstdlib>
#include <cstring>

#include "vpu/file_stream.h"

namespace vpu {

namespace {

inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The sine-derived constants and the shift amounts of the 64 steps.
const uint32_t kSteps[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Transform(uint32_t state[4], const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
               (uint32_t)block[4 * i + 3] << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + kSteps[i] + x[g], kShifts[i >> 4][i & 3]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

Md5::Md5() { Reset(); }

void Md5::Reset()
{
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    length_ = 0;
}

void Md5::Update(const void* data, size_t length)
{
    const uint8_t* p = (const uint8_t*)data;
    size_t used = (size_t)(length_ & 63);
    length_ += length;
    if (used) {
        const size_t take = length < 64 - used ? length : 64 - used;
        memcpy(buffer_ + used, p, take);
        p += take;
        length -= take;
        if (used + take < 64)
            return;
        Transform(state_, buffer_);
    }
    for (; length >= 64; p += 64, length -= 64)
        Transform(state_, p);
    if (length)
        memcpy(buffer_, p, length);
}

Md5Digest Md5::Final()
{
    const uint64_t bits = length_ * 8;
    static const uint8_t kPad[64] = {0x80};
    const size_t used = (size_t)(length_ & 63);
    Update(kPad, used < 56 ? 56 - used : 120 - used);
    uint8_t tail[8];
    for (int i = 0; i < 8; i++)
        tail[i] = (uint8_t)(bits >> (8 * i));
    Update(tail, 8);
    Md5Digest d;
    for (int i = 0; i < 16; i++)
        d[i] = (uint8_t)(state_[i / 4] >> (8 * (i % 4)));
    Reset();
    return d;
}

Md5Digest Md5Block(const void* data, size_t length)
{
    Md5 md;
    md.Update(data, length);
    return md.Final();
}
Md5Digest Md5FileRange(const std::string& path, int64_t start, int64_t end)
{
    Md5Digest zero{};
    FileStream f;
    if (!f.Open(path, FileRead))
        return zero;
    int64_t size = f.Size();
    if (end <= 0)
        end += size;
    if (start < 0 || end < start || end > size)
        return zero;
    if (f.Seek(start, SeekBegin) != start)
        return zero;
    const uint32_t piece = 0x100000;
    uint8_t* buffer = (uint8_t*)malloc(piece);
    if (!buffer)
        return zero;
    Md5 md;
    int64_t left = end - start;
    while (left > 0) {
        uint32_t n = left > piece ? piece : (uint32_t)left;
        if (!f.ReadAll(buffer, n)) {
            free(buffer);
            return zero;
        }
        md.Update(buffer, n);
        left -= n;
    }
    free(buffer);
    return md.Final();
}

std::string Md5Hex(const Md5Digest& digest)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace vpu
