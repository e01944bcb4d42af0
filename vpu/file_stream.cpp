// A stream over a low-level run-time library file handle.
#include "vpu/file_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#define vpu_open _open
#define vpu_read _read
#define vpu_write _write
#define vpu_close _close
#define vpu_lseek _lseeki64
#define vpu_unlink _unlink
#define VPU_OWNER_RW (_S_IREAD | _S_IWRITE)
#else
#include <unistd.h>
#define vpu_open open
#define vpu_read read
#define vpu_write write
#define vpu_close close
#define vpu_lseek lseek
#define vpu_unlink unlink
#define VPU_OWNER_RW (S_IRUSR | S_IWUSR)
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace vpu {

// Run-time library error numbers as Win32 error codes.
static uint32_t Win32Error(int e)
{
    switch (e) {
    case ENOENT: return 2;   // file not found
    case EMFILE: return 4;   // too many open files
    case EACCES: return 5;   // access denied
    case EBADF: return 6;    // invalid handle
    case ENOMEM: return 8;   // not enough memory
    case EEXIST: return 80;  // file exists
    case EINVAL: return 87;  // invalid parameter
    case ENOSPC: return 112; // disk full
    default: return 31;      // general failure
    }
}

bool FileStream::Open(const std::string& path, int mode)
{
    if (open_) {
        lastError_ = 6;
        return false;
    }
    int flags;
    switch (mode) {
    case FileRead: flags = O_RDONLY | O_BINARY; break;
    case FileReadWrite: flags = O_RDWR | O_CREAT | O_BINARY; break;
    case FileCreate: flags = O_RDWR | O_CREAT | O_TRUNC | O_BINARY; break;
    default: lastError_ = 87; return false;
    }
    int h = vpu_open(path.c_str(), flags, VPU_OWNER_RW);
    if (h < 0) {
        lastError_ = Win32Error(errno);
        return false;
    }
    handle_ = h;
    open_ = true;
    name_ = path;
    position_ = 0;
    int64_t end = vpu_lseek(h, 0, SEEK_END);
    vpu_lseek(h, 0, SEEK_SET);
    size_ = end < 0 ? 0 : end;
    lastError_ = 0;
    return true;
}

void FileStream::Close()
{
    if (open_) {
        vpu_close(handle_);
        if (deleteOnClose_)
            vpu_unlink(name_.c_str());
    }
    handle_ = -1;
    open_ = false;
    deleteOnClose_ = false;
    name_.clear();
    position_ = 0;
    size_ = 0;
}

bool FileStream::Read(void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!open_) {
        lastError_ = 6;
        return false;
    }
    uint32_t total = 0;
    while (total < count) {
        unsigned piece = count - total > 0x40000000u ? 0x40000000u : count - total;
        int n = (int)vpu_read(handle_, (char*)buffer + total, piece);
        if (n < 0) {
            lastError_ = Win32Error(errno);
            break;
        }
        if (n == 0)
            break;
        total += (uint32_t)n;
    }
    position_ += total;
    if (done)
        *done = total;
    return total > 0 || count == 0;
}

bool FileStream::Write(const void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!open_) {
        lastError_ = 6;
        return false;
    }
    uint32_t total = 0;
    while (total < count) {
        unsigned piece = count - total > 0x40000000u ? 0x40000000u : count - total;
        int n = (int)vpu_write(handle_, (const char*)buffer + total, piece);
        if (n <= 0) {
            lastError_ = n < 0 ? Win32Error(errno) : 112;
            break;
        }
        total += (uint32_t)n;
    }
    position_ += total;
    if (position_ > size_)
        size_ = position_;
    if (done)
        *done = total;
    return total == count;
}

uint8_t* FileStream::ReadBlock(uint32_t count)
{
    // Never more than the file still holds, whatever a length field says.
    if (!open_ || position_ < 0 || (int64_t)count > Size() - position_)
        return nullptr;
    uint8_t* block = (uint8_t*)calloc(count ? count : 1, 1);
    if (!block) {
        lastError_ = 8;
        return nullptr;
    }
    if (!ReadAll(block, count)) {
        free(block);
        return nullptr;
    }
    return block;
}

void FileStream::ReleaseBlock(uint8_t* block)
{
    free(block);
}

int64_t FileStream::Seek(int64_t offset, int origin)
{
    if (!open_)
        return -1;
    int64_t p = vpu_lseek(handle_, offset, origin == SeekBegin ? SEEK_SET : SEEK_CUR);
    if (p < 0) {
        lastError_ = Win32Error(errno);
        return -1;
    }
    position_ = p;
    return p;
}

int64_t FileStream::Size()
{
    if (open_) {
        int64_t end = vpu_lseek(handle_, 0, SEEK_END);
        vpu_lseek(handle_, position_, SEEK_SET);
        if (end >= 0)
            size_ = end;
    }
    return size_;
}

bool ReadFileBytes(const std::string& path, int64_t limit, std::vector<uint8_t>& data, bool cutLonger)
{
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    int64_t size = f.Size();
    if (size < 0)
        return false;
    if (size > limit) {
        if (!cutLonger || limit >= 0x7FFFFFFF)
            return false;
        size = limit + 1;
    }
    uint8_t* block = f.ReadBlock((uint32_t)size);
    if (!block)
        return false;
    data.assign(block, block + size);
    f.ReleaseBlock(block);
    return true;
}

}  // namespace vpu
