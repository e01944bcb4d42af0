#pragma once
// The limits that make every HTTP request end, whatever the peer does. Besides the idle
// limit of the transports (seconds without any data), a request must
//  - have the whole answer header within kHeaderSeconds of its start;
//  - keep its body at kMinimumRate bytes a second or more on average, judged from
//    kRateGraceSeconds after the header on (a peer that trickles is dropped);
//  - end within its deadline: kUnsizedSeconds for a file whose size the caller does not
//    know (stamps, server lists, definitions: all small), else kSizedSeconds plus the
//    expected size at the minimum rate.
// A slow but honest link of 2 KB/s keeps four times the minimum rate and ends a file of
// any size well within its deadline. An announced length above the body limit of the
// file is refused before any of the body is read.
// Times are millisecond tick counts; their differences survive the counter's wrap.
#include <cstdint>

namespace vpu {

enum TransferVerdict {
    TransferGoesOn = 0,
    TransferHeaderTooSlow = 1,  // no complete header within kHeaderSeconds
    TransferTooSlow = 2,        // the body comes below the minimum rate
    TransferPastDeadline = 3    // the request's whole time is up
};

class TransferLimits {
public:
    static const uint32_t kHeaderSeconds = 30;
    static const uint32_t kMinimumRate = 512;  // bytes a second
    static const uint32_t kRateGraceSeconds = 30;
    static const uint32_t kUnsizedSeconds = 120;
    static const uint32_t kSizedSeconds = 120;

    // expectedSize: the size the caller expects, -1 when unknown.
    TransferLimits(uint32_t startMs, int64_t expectedSize) : start_(startMs), expected_(expectedSize) {}

    void HeaderEnded(uint32_t nowMs)
    {
        if (!headerEnded_) {
            headerEnded_ = true;
            headerAt_ = nowMs;
        }
    }

    // The whole time a request may take, in seconds.
    uint32_t DeadlineSeconds() const
    {
        if (expected_ < 0)
            return kUnsizedSeconds;
        int64_t s = kSizedSeconds + expected_ / kMinimumRate;
        return s > 0x7FFFFFFF / 1000 ? 0x7FFFFFFF / 1000 : (uint32_t)s;
    }

    // bodyBytes: body bytes received so far.
    TransferVerdict Check(uint32_t nowMs, int64_t bodyBytes) const
    {
        const uint32_t elapsed = nowMs - start_;
        if (elapsed >= DeadlineSeconds() * 1000u)
            return TransferPastDeadline;
        if (!headerEnded_)
            return elapsed >= kHeaderSeconds * 1000u ? TransferHeaderTooSlow : TransferGoesOn;
        const uint32_t body = nowMs - headerAt_;
        if (body >= kRateGraceSeconds * 1000u && bodyBytes * 1000 < (int64_t)body * kMinimumRate &&
            (expected_ < 0 || bodyBytes < expected_))
            return TransferTooSlow;
        return TransferGoesOn;
    }

    static const char* VerdictText(TransferVerdict v)
    {
        switch (v) {
        case TransferHeaderTooSlow:
            return "no complete answer header within the time allowed";
        case TransferTooSlow:
            return "the body comes below the minimum transfer rate";
        case TransferPastDeadline:
            return "the request's deadline passed";
        default:
            return "";
        }
    }

private:
    uint32_t start_;
    int64_t expected_;
    bool headerEnded_ = false;
    uint32_t headerAt_ = 0;
};

// An announced body length (-1: none) that the file's body limit cannot take.
inline bool AnnouncedLengthRefused(int64_t announced, int64_t limit)
{
    return announced >= 0 && announced > limit;
}

}  // namespace vpu
