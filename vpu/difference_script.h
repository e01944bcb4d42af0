#pragma once
// Difference scripts: commands that turn old package content into the new one.
//
// Each command starts with a variable-length number c (7 bits a byte, low group
// first, bit 7 = more, at most five bytes). c = 0 ends the script; c & 3 selects
// 0 insert c >> 2 literal bytes, 1 skip forward d then copy, 2 skip back d then
// copy, 3 copy c >> 2 bytes at the source position.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vpu/memory_stream.h"

namespace vpu {

// Events: (0, script length) at the start, (1, script position) after every command
// number, (2, 0) at the end whatever the outcome.
typedef std::function<void(int event, uint32_t value)> DiffProgress;

bool ReadVarNumber(ByteStream& stream, uint32_t& value);
void AppendVarNumber(std::vector<uint8_t>& out, uint32_t value);

// Runs the script over source into output. Output past the block's end is cut off.
bool ApplyDifferenceScript(const uint8_t* source, uint32_t sourceLength, uint8_t* output, uint32_t outputLength,
                           const uint8_t* script, uint32_t scriptLength, const DiffProgress& progress);

// Receives the output of a streamed script in order; false stops the script (a failure).
typedef std::function<bool(const uint8_t* data, uint32_t length)> DiffEmit;

// The same run, with the output handed to emit piece by piece (pointers into the source
// or the script, valid during the call) instead of written into a block, cut off after
// outputLength bytes: the rebuild compresses it as it comes without holding it whole.
bool StreamDifferenceScript(const uint8_t* source, uint32_t sourceLength, uint32_t outputLength,
                            const uint8_t* script, uint32_t scriptLength, const DiffEmit& emit,
                            const DiffProgress& progress);

// Checks a script against a source of sourceLength bytes without running it;
// produced receives the number of bytes it writes.
bool MeasureDifferenceScript(uint32_t sourceLength, const uint8_t* script, uint32_t scriptLength,
                             uint64_t& produced);

// Largest length one command carries.
const uint32_t kMaxCommandLength = 0x3FFFFFFF;

// Emits script commands; long runs are split into several commands.
class DifferenceScriptWriter {
public:
    void Insert(const uint8_t* data, size_t length);
    void Copy(uint32_t length);                             // at the source position
    void SkipForwardCopy(uint32_t distance, uint32_t length);
    void SkipBackCopy(uint32_t distance, uint32_t length);
    void End();
    const std::vector<uint8_t>& Bytes() const { return out_; }

private:
    std::vector<uint8_t> out_;
};

// A script that turns oldData into newData (greedy block matching), ended.
std::vector<uint8_t> MakeDifferenceScript(const uint8_t* oldData, size_t oldLength, const uint8_t* newData,
                                          size_t newLength);

}  // namespace vpu
