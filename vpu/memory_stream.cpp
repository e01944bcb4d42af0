// A stream over a caller's memory block; reads and writes never leave the block.
#include "vpu/memory_stream.h"

#include <cstring>

namespace vpu {

bool MemoryStream::Open(const void* block, uint32_t size)
{
    if (open_ || !block)
        return false;
    block_ = (uint8_t*)block;
    size_ = size;
    position_ = 0;
    open_ = true;
    writable_ = false;
    return true;
}

bool MemoryStream::OpenWritable(void* block, uint32_t size)
{
    if (!Open(block, size))
        return false;
    writable_ = true;
    return true;
}

void MemoryStream::Close()
{
    block_ = nullptr;
    size_ = 0;
    position_ = 0;
    open_ = false;
    writable_ = false;
}

bool MemoryStream::Read(void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!open_ || position_ < 0 || position_ >= size_)
        return false;
    int64_t n = size_ - position_;
    if (n > count)
        n = count;
    memcpy(buffer, block_ + position_, (size_t)n);
    position_ += n;
    if (done)
        *done = (uint32_t)n;
    return true;
}

bool MemoryStream::Write(const void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!open_ || !writable_ || position_ < 0 || position_ >= size_)
        return false;
    int64_t n = size_ - position_;
    if (n > count)
        n = count;
    memcpy(block_ + position_, buffer, (size_t)n);
    position_ += n;
    if (done)
        *done = (uint32_t)n;
    return true;
}

uint8_t* MemoryStream::ReadBlock(uint32_t count)
{
    if (!open_ || position_ < 0 || position_ > size_ || count > size_ - position_)
        return nullptr;
    uint8_t* p = block_ + position_;
    position_ += count;
    return p;
}

int64_t MemoryStream::Seek(int64_t offset, int origin)
{
    if (origin == SeekBegin)
        position_ = offset;
    else
        position_ += offset;
    return position_;
}

}  // namespace vpu
