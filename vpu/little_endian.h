#pragma once
// Little-endian integers as the package files store them.
#include <cstdint>
#include <vector>

namespace vpu {

inline uint32_t GetU32LE(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint16_t GetU16LE(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

inline void PutU32LE(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline void AppendU32LE(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    PutU32LE(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace vpu
