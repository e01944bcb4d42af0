// The difference script interpreter and the command writer.
#include "vpu/difference_script.h"

#include <cstring>

namespace vpu {

bool ReadVarNumber(ByteStream& stream, uint32_t& value)
{
    value = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
        uint8_t b;
        if (!stream.ReadByte(b))
            return false;
        value |= (uint32_t)(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return true;
}

void AppendVarNumber(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4 && value >= 0x80; i++) {
        out.push_back((uint8_t)(value | 0x80));
        value >>= 7;
    }
    out.push_back((uint8_t)value);
}

// Where the script's output goes. Each takes n bytes at *data (a literal of the script or
// a range of the source), cut off at the end of the output; false stops the script.
struct BlockOut {
    uint8_t* output;
    uint32_t length;
    uint64_t pos = 0;
    bool Put(const uint8_t* data, uint32_t n)
    {
        if (n > 0 && pos < length) {
            uint64_t room = length - pos;
            memcpy(output + pos, data, (size_t)(n < room ? n : room));
        }
        pos += n;
        return true;
    }
};

struct CountOut {
    uint64_t pos = 0;
    bool Put(const uint8_t*, uint32_t n)
    {
        pos += n;
        return true;
    }
};

struct StreamOut {
    const DiffEmit* emit;
    uint32_t length;
    uint64_t pos = 0;
    bool Put(const uint8_t* data, uint32_t n)
    {
        uint32_t take = 0;
        if (pos < length) {
            uint64_t room = length - pos;
            take = n < room ? n : (uint32_t)room;
        }
        pos += n;
        return take == 0 || (*emit)(data, take);
    }
};

// Runs the script; a source of null only checks the ranges (nothing is read from it).
template <typename Out>
static bool RunScript(const uint8_t* source, uint32_t sourceLength, Out& out, const uint8_t* script,
                      uint32_t scriptLength, const DiffProgress& progress)
{
    MemoryStream s;
    static const uint8_t empty = 0;
    s.Open(script ? script : &empty, script ? scriptLength : 0);
    if (progress)
        progress(0, scriptLength);
    uint64_t src = 0;
    bool ok = false;
    while (s.Position() < (int64_t)scriptLength) {
        uint32_t c;
        if (!ReadVarNumber(s, c))
            break;
        if (progress)
            progress(1, (uint32_t)s.Position());
        if (c == 0) {
            ok = true;
            break;
        }
        uint32_t n = c >> 2;
        if ((c & 3) == 0) {
            const uint8_t* literal = s.ReadBlock(n);
            if (!literal || !out.Put(literal, n))
                break;
            continue;
        }
        if ((c & 3) != 3) {
            uint32_t d;
            if (!ReadVarNumber(s, d))
                break;
            if ((c & 3) == 1) {
                src += d;
            } else {
                if (d > src)
                    break;
                src -= d;
            }
        }
        if (src > sourceLength || n > sourceLength - src)
            break;
        if (!out.Put(source ? source + src : nullptr, n))
            break;
        src += n;
    }
    if (progress)
        progress(2, 0);
    return ok;
}

bool ApplyDifferenceScript(const uint8_t* source, uint32_t sourceLength, uint8_t* output, uint32_t outputLength,
                           const uint8_t* script, uint32_t scriptLength, const DiffProgress& progress)
{
    static const uint8_t none = 0;
    static uint8_t nowhere = 0;
    BlockOut out{output ? output : &nowhere, output ? outputLength : 0};
    return RunScript(source ? source : &none, source ? sourceLength : 0, out, script, scriptLength, progress);
}

bool StreamDifferenceScript(const uint8_t* source, uint32_t sourceLength, uint32_t outputLength,
                            const uint8_t* script, uint32_t scriptLength, const DiffEmit& emit,
                            const DiffProgress& progress)
{
    static const uint8_t none = 0;
    StreamOut out{&emit, outputLength};
    return RunScript(source ? source : &none, source ? sourceLength : 0, out, script, scriptLength, progress);
}

bool MeasureDifferenceScript(uint32_t sourceLength, const uint8_t* script, uint32_t scriptLength,
                             uint64_t& produced)
{
    CountOut out;
    bool ok = RunScript(nullptr, sourceLength, out, script, scriptLength, DiffProgress());
    produced = out.pos;
    return ok;
}

void DifferenceScriptWriter::Insert(const uint8_t* data, size_t length)
{
    while (length > 0) {
        uint32_t n = length > kMaxCommandLength ? kMaxCommandLength : (uint32_t)length;
        AppendVarNumber(out_, n << 2);
        out_.insert(out_.end(), data, data + n);
        data += n;
        length -= n;
    }
}

void DifferenceScriptWriter::Copy(uint32_t length)
{
    while (length > 0) {
        uint32_t n = length > kMaxCommandLength ? kMaxCommandLength : length;
        AppendVarNumber(out_, (n << 2) | 3);
        length -= n;
    }
}

void DifferenceScriptWriter::SkipForwardCopy(uint32_t distance, uint32_t length)
{
    uint32_t n = length > kMaxCommandLength ? kMaxCommandLength : length;
    AppendVarNumber(out_, (n << 2) | 1);
    AppendVarNumber(out_, distance);
    Copy(length - n);
}

void DifferenceScriptWriter::SkipBackCopy(uint32_t distance, uint32_t length)
{
    uint32_t n = length > kMaxCommandLength ? kMaxCommandLength : length;
    AppendVarNumber(out_, (n << 2) | 2);
    AppendVarNumber(out_, distance);
    Copy(length - n);
}

void DifferenceScriptWriter::End()
{
    out_.push_back(0);
}

}  // namespace vpu
