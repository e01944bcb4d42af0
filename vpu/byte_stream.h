#pragma once
// The abstract stream that every package reader and writer goes through.
#include <cstddef>
#include <cstdint>

namespace vpu {

enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1 };

class ByteStream {
public:
    virtual ~ByteStream() {}
    // Reads count bytes; *done (when given) receives the bytes actually read.
    virtual bool Read(void* buffer, uint32_t count, uint32_t* done);
    virtual bool Write(const void* buffer, uint32_t count, uint32_t* done) = 0;
    // A block of count bytes read from the stream, or null; give it back with ReleaseBlock.
    virtual uint8_t* ReadBlock(uint32_t count) = 0;
    virtual void ReleaseBlock(uint8_t* block) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual void Close() = 0;
    virtual int64_t Size() { return size_; }

    int64_t Position() const { return position_; }

    // Built on Read/Write, one byte at a time; false when the stream runs out.
    bool ReadU32(uint32_t& value);
    bool ReadU16(uint16_t& value);
    bool ReadByte(uint8_t& value);
    bool WriteU32(uint32_t value);
    // Read that must deliver all count bytes.
    bool ReadAll(void* buffer, uint32_t count);

protected:
    int64_t position_ = 0;
    int64_t size_ = 0;
};

}  // namespace vpu
