#pragma once
// When a receiving loop waits a moment before its next read. A read that finds the socket
// nearly empty (less than kShortRead) is followed by a pause of kPauseMs, so that the next
// read takes a batch instead of the few kilobytes that came in meanwhile. Emptying the
// socket each time the sender has written a little makes the sender's side of the
// connection dearer per byte; where the sender is the slowest part, as a proxy relaying
// in small writes over loopback is, the whole transfer is slower for it. While what comes
// in between two pauses stays below the socket's receive buffer, the buffer never filled
// and the sender was never held up. A sender that fills it within two pauses in a row is
// fast enough to be held up by them: it is read at once for the rest of the transfer. (One
// such pause alone may only have taken longer than asked, on a busy machine.)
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
        if (paused_) {
            filled_ = sincePause_ >= socketBuffer_ ? filled_ + 1 : 0;
            if (filled_ == 2) {
                off_ = true;
                return false;
            }
        }
        paused_ = true;
        sincePause_ = 0;
        return true;
    }

private:
    size_t socketBuffer_;
    size_t sincePause_ = 0;  // bytes read since the last pause
    int filled_ = 0;  // pauses in a row after which the buffer had filled
    bool paused_ = false;
    bool off_ = false;
};

}  // namespace vpu
