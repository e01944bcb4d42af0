// Buffered writing of a transfer into its temporary file.
#include <windows.h>

#include "orlin/net/http_sink.h"

#include <cstring>

#include "orlin/net/transport_errors.h"
#include "win32/last_error.h"

namespace orlin {

// Gathers a transfer's bytes in a buffer of 1 MB and writes them to a file handle it does not own.
// Reset comes before each attempt, and Flush must follow the last Write, or the buffered tail
// never reaches the file.
bool HttpClient::Sink::Reset(uint32_t& error)
{
    used_ = 0;
    written_ = 0;
    // SetEndOfFile cuts at the file pointer, so the move to the start comes first.
    if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file_)) {
        error = win32::LastError();
        return false;
    }
    return true;
}

void HttpClient::Sink::Write(const char* data, size_t length)
{
    written_ += (int64_t)length;
    while (length > 0) {
        // Only with an empty buffer, otherwise this block would overtake bytes still waiting.
        if (used_ == 0 && length >= buffer_.size()) {
            // A big block goes straight to the file.
            DWORD done = 0;
            DWORD n = (DWORD)length;
            if (!WriteFile(file_, data, n, &done, nullptr) || done != n)
                throw TransportError{win32::LastError()};
            return;
        }
        size_t n = buffer_.size() - used_;
        // With 1,048,000 bytes held, a block of 1,000 fills the last 576, is flushed, and leaves
        // 424.
        if (n > length)
            n = length;
        memcpy(&buffer_[used_], data, n);
        used_ += n;
        data += n;
        length -= n;
        if (used_ == buffer_.size())
            Flush();
    }
}

void HttpClient::Sink::Flush()
{
    if (used_ == 0)
        return;
    DWORD done = 0;
    BOOL ok = WriteFile(file_, buffer_.data(), (DWORD)used_, &done, nullptr);
    if (!ok || done != used_)
        throw TransportError{win32::LastError()};
    used_ = 0;
}

}  // namespace orlin
