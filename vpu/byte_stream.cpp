// The non-virtual integer transfers of every stream, one byte at a time.
#include "vpu/byte_stream.h"

namespace vpu {

bool ByteStream::Read(void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    return false;
}

bool ByteStream::ReadByte(uint8_t& value)
{
    uint32_t n = 0;
    return Read(&value, 1, &n) && n == 1;
}

bool ByteStream::ReadU32(uint32_t& value)
{
    uint8_t b[4];
    for (int i = 0; i < 4; i++)
        if (!ReadByte(b[i]))
            return false;
    value = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return true;
}

bool ByteStream::ReadU16(uint16_t& value)
{
    uint8_t b[2];
    if (!ReadByte(b[0]) || !ReadByte(b[1]))
        return false;
    value = (uint16_t)(b[0] | (b[1] << 8));
    return true;
}

bool ByteStream::WriteU32(uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        uint8_t b = (uint8_t)(value >> (8 * i));
        uint32_t n = 0;
        if (!Write(&b, 1, &n) || n != 1)
            return false;
    }
    return true;
}

bool ByteStream::ReadAll(void* buffer, uint32_t count)
{
    if (count == 0)
        return true;
    uint32_t n = 0;
    return Read(buffer, count, &n) && n == count;
}

}  // namespace vpu
