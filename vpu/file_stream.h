#pragma once
// A stream over a file of the run-time library (low-level handle).
#include <string>
#include <vector>

#include "vpu/byte_stream.h"

namespace vpu {

enum FileMode { FileRead = 0, FileReadWrite = 1, FileCreate = 2 };

class FileStream : public ByteStream {
public:
    FileStream() {}
    ~FileStream() override { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens path in one of the FileMode modes; an open stream fails with error 6.
    bool Open(const std::string& path, int mode);
    bool IsOpen() const { return open_; }
    // Delete the file when it is closed.
    void SetDeleteOnClose(bool on) { deleteOnClose_ = on; }
    // The last failure as a Win32 error code.
    uint32_t LastError() const { return lastError_; }

    bool Read(void* buffer, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t count, uint32_t* done) override;
    uint8_t* ReadBlock(uint32_t count) override;
    void ReleaseBlock(uint8_t* block) override;
    int64_t Seek(int64_t offset, int origin) override;
    void Close() override;
    // Re-measured while the stream is open.
    int64_t Size() override;

private:
    int handle_ = -1;
    bool open_ = false;
    bool deleteOnClose_ = false;
    std::string name_;
    uint32_t lastError_ = 0;
};

// The file at path into data. A file longer than limit gives its first limit + 1 bytes
// (enough for a size check to refuse it) with cutLonger, else false. False when it cannot be
// opened or read.
bool ReadFileBytes(const std::string& path, int64_t limit, std::vector<uint8_t>& data, bool cutLonger = false);

}  // namespace vpu
