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
    explicit Sink(HANDLE file) : file_(file), buffer_(kBlock) {}
    // Empties the file and starts again from its beginning; false with the system error.
    bool Reset(uint32_t& error);
    void Write(const char* data, size_t length);
    void Flush();
    int64_t Written() const { return written_; }

    static const size_t kBlock = 1 << 20;

private:
    HANDLE file_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    int64_t written_ = 0;
};

}  // namespace orlin
