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

// Writes n bytes at *out, cut off at the end of the block.
static void Emit(uint8_t* output, uint32_t outputLength, uint64_t& outPos, const uint8_t* data, uint32_t n)
{
    if (n > 0 && outPos < outputLength) {
        uint64_t room = outputLength - outPos;
        memcpy(output + outPos, data, (size_t)(n < room ? n : room));
    }
    outPos += n;
}

// Runs the script; with no output block it only checks it and counts the output.
static bool RunScript(const uint8_t* source, uint32_t sourceLength, uint8_t* output, uint32_t outputLength,
                      const uint8_t* script, uint32_t scriptLength, const DiffProgress& progress,
                      uint64_t* produced)
{
    MemoryStream s;
    static const uint8_t empty = 0;
    s.Open(script ? script : &empty, script ? scriptLength : 0);
    if (!output)
        outputLength = 0;
    if (progress)
        progress(0, scriptLength);
    uint64_t src = 0, out = 0;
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
            if (!literal)
                break;
            Emit(output, outputLength, out, literal, n);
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
        if (output)
            Emit(output, outputLength, out, source + src, n);
        else
            out += n;
        src += n;
    }
    if (progress)
        progress(2, 0);
    if (produced)
        *produced = out;
    return ok;
}

bool ApplyDifferenceScript(const uint8_t* source, uint32_t sourceLength, uint8_t* output, uint32_t outputLength,
                           const uint8_t* script, uint32_t scriptLength, const DiffProgress& progress)
{
    if (!source)
        sourceLength = 0;
    static uint8_t none = 0;
    return RunScript(source, sourceLength, output ? output : &none, output ? outputLength : 0, script,
                     scriptLength, progress, nullptr);
}

bool MeasureDifferenceScript(uint32_t sourceLength, const uint8_t* script, uint32_t scriptLength,
                             uint64_t& produced)
{
    return RunScript(nullptr, sourceLength, nullptr, 0, script, scriptLength, DiffProgress(), &produced);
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
