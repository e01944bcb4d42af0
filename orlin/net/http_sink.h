#pragma once
// The file an HTTP transfer writes into: collected in big blocks, written with WriteFile.
// Write errors are raised as TransportError.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "orlin/net/http_client.h"

namespace orlin {

class HttpClient::Sink {
public:
    // expectedTotal: the length the file is to reach, -1 when unknown.
    Sink(HANDLE file, int64_t expectedTotal) : file_(file), buffer_(kBlock), expectedTotal_(expectedTotal) {}
    // Empties the file and starts again from its beginning; false with the system error.
    bool Reset(uint32_t& error) { return ResumeAt(0, error); }
    // Keeps the file's first offset bytes and writes on after them (a transfer that
    // continues them); false with the system error.
    bool ResumeAt(int64_t offset, uint32_t& error);
    // Empties the file from the inside of a transfer; raises TransportError.
    void Restart();
    void Write(const char* data, size_t length);
    void Flush();
    // Writes what is buffered without raising: after a broken transfer the bytes that came
    // stay for the next attempt. False with the system error, and after any failed write.
    bool Keep(uint32_t& error);
    // Bytes of the file so far: the kept start and what this transfer wrote.
    int64_t Written() const { return written_; }
    int64_t ExpectedTotal() const { return expectedTotal_; }

    static const size_t kBlock = 1 << 20;

private:
    HANDLE file_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    int64_t written_ = 0;
    int64_t expectedTotal_;
    bool failed_ = false;  // a write failed since the last ResumeAt
};

}  // namespace orlin
