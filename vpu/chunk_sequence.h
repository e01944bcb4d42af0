#pragma once
// Tagged chunk sequences: tag (4 letters), length, data; unknown tags are skipped.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vpu/memory_stream.h"

namespace vpu {

// The 32-bit little-endian value of four letters in file order: ChunkTag("NAME") == 0x454D414E.
constexpr uint32_t ChunkTag(const char (&t)[5])
{
    return (uint32_t)(uint8_t)t[0] | ((uint32_t)(uint8_t)t[1] << 8) | ((uint32_t)(uint8_t)t[2] << 16) |
           ((uint32_t)(uint8_t)t[3] << 24);
}

// Called for each chunk; data/length lie wholly inside the content. The stream is
// positioned at the data. Return false to stop the walk with failure.
typedef std::function<bool(uint32_t tag, const uint8_t* data, uint32_t length, MemoryStream& stream)> ChunkHandler;

// Walks content chunk by chunk. False when a chunk header or its data runs past the
// end, or when the handler says so.
bool WalkChunks(const uint8_t* content, uint32_t size, const ChunkHandler& handler);

// Reading helpers for chunk data.
std::string ChunkText(const uint8_t* data, uint32_t length);
bool ChunkU32(const uint8_t* data, uint32_t length, uint32_t& value);  // needs length >= 4

// Writing chunk sequences.
void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, const uint8_t* data, uint32_t length);
void AppendChunkText(std::vector<uint8_t>& out, uint32_t tag, const std::string& text);
void AppendChunkU32(std::vector<uint8_t>& out, uint32_t tag, uint32_t value);
inline void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& data)
{
    AppendChunk(out, tag, data.data(), (uint32_t)data.size());
}

}  // namespace vpu
