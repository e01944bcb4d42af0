#pragma once
// When a receiving loop waits a moment before its next read. A read that finds the socket
// nearly empty (less than kShortRead) is followed by a pause of kPauseMs, so that the next
// read takes a batch instead of the few kilobytes that came in meanwhile. Emptying the
// socket each time the sender has written a little makes the sender's side of the
// connection dearer per byte; where the sender is the slowest part, as a proxy relaying
// in small writes over loopback is, the whole transfer is slower for it. While what comes
// in between two pauses stays below the socket's receive buffer, the buffer never filled
// and the sender was never held up; a sender that fills it within a pause (a fast link,
// or a pause that took longer than asked) is read at once for the rest of the transfer.
#include <cstddef>

namespace vpu {

class ReadPacer {
public:
    static const size_t kShortRead = 64 * 1024;
    static const unsigned kPauseMs = 1;

    // socketBuffer: the size of the socket's receive buffer.
    explicit ReadPacer(size_t socketBuffer) : socketBuffer_(socketBuffer) {}

    // Called after each read that returned data; true when the next read should wait
    // kPauseMs first.
    bool PauseAfter(size_t length)
    {
        if (off_)
            return false;
        sincePause_ += length;
        if (length >= kShortRead)
            return false;
        if (paused_ && sincePause_ >= socketBuffer_) {
            off_ = true;
            return false;
        }
        paused_ = true;
        sincePause_ = 0;
        return true;
    }

private:
    size_t socketBuffer_;
    size_t sincePause_ = 0;  // bytes read since the last pause
    bool paused_ = false;
    bool off_ = false;
};

}  // namespace vpu
