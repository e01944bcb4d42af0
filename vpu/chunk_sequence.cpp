// Walking and writing tagged chunk sequences.
#include "vpu/chunk_sequence.h"

#include "vpu/little_endian.h"

namespace vpu {

bool WalkChunks(const uint8_t* content, uint32_t size, const ChunkHandler& handler)
{
    if (size == 0)
        return true;
    MemoryStream s;
    if (!s.Open(content, size))
        return false;
    while (s.Position() < s.Size()) {
        uint32_t tag, length;
        if (!s.ReadU32(tag) || !s.ReadU32(length))
            return false;
        int64_t data = s.Position();
        if ((int64_t)length > s.Size() - data)
            return false;  // the chunk runs past the content
        if (handler && !handler(tag, content + data, length, s))
            return false;
        s.Seek(data + length, SeekBegin);
    }
    return true;
}

std::string ChunkText(const uint8_t* data, uint32_t length)
{
    return std::string((const char*)data, length);
}

bool ChunkU32(const uint8_t* data, uint32_t length, uint32_t& value)
{
    if (length < 4)
        return false;
    value = GetU32LE(data);
    return true;
}

void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, const uint8_t* data, uint32_t length)
{
    AppendU32LE(out, tag);
    AppendU32LE(out, length);
    if (length)
        out.insert(out.end(), data, data + length);
}

void AppendChunkText(std::vector<uint8_t>& out, uint32_t tag, const std::string& text)
{
    AppendChunk(out, tag, (const uint8_t*)text.data(), (uint32_t)text.size());
}

void AppendChunkU32(std::vector<uint8_t>& out, uint32_t tag, uint32_t value)
{
    uint8_t b[4];
    PutU32LE(b, value);
    AppendChunk(out, tag, b, 4);
}

}  // namespace vpu
