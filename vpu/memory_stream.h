#pragma once
// A stream over a block of memory owned by somebody else.
#include "vpu/byte_stream.h"

namespace vpu {

class MemoryStream : public ByteStream {
public:
    MemoryStream() {}
    MemoryStream(const void* block, uint32_t size) { Open(block, size); }
    ~MemoryStream() override { Close(); }

    // Fails when already open or when block is null. Writes need a writable block.
    bool Open(const void* block, uint32_t size);
    bool OpenWritable(void* block, uint32_t size);
    bool IsOpen() const { return open_; }

    bool Read(void* buffer, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t count, uint32_t* done) override;
    // A pointer into the block itself (no copy), or null when count runs past the end.
    uint8_t* ReadBlock(uint32_t count) override;
    void ReleaseBlock(uint8_t* block) override {}
    int64_t Seek(int64_t offset, int origin) override;
    void Close() override;

    const uint8_t* Data() const { return block_; }

private:
    uint8_t* block_ = nullptr;
    bool open_ = false;
    bool writable_ = false;
};

}  // namespace vpu
