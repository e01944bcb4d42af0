// Writing full packages: the compressing half, apart from the reader.
#include "vpu/full_package.h"

#include <zlib.h>

#include <cstring>

#include "vpu/file_stream.h"
#include "vpu/little_endian.h"
#include "vpu/zlib_block.h"

namespace vpu {

bool BuildFullPackage(const uint8_t* content, size_t length, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> packed;
    if (!CompressBlock(content, length, packed))
        return false;
    out.assign(kFullPackageMagic, kFullPackageMagic + 16);
    AppendU32LE(out, (uint32_t)length);
    AppendU32LE(out, (uint32_t)packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

bool WriteFullPackage(const std::string& path, const uint8_t* content, size_t length)
{
    FileStream f;
    if (!f.Open(path, FileCreate))
        return false;
    std::vector<uint8_t> packed;
    bool ok = CompressBlock(content, length, packed);
    if (ok) {
        uint32_t n = 0;
        ok = f.Write(kFullPackageMagic, 16, &n) && f.WriteU32((uint32_t)length) &&
             f.WriteU32((uint32_t)packed.size()) && f.Write(packed.data(), (uint32_t)packed.size(), &n);
    }
    // Leave no partly written package behind.
    if (!ok)
        f.SetDeleteOnClose(true);
    f.Close();
    return ok;
}

struct FullPackageWriter::State {
    FileStream file;
    z_stream z;
    bool deflating = false;
    bool finished = false;
    uint32_t length = 0, added = 0;
    uint64_t packed = 0;
    std::vector<uint8_t> buffer;
    // Small pieces (the script's copies) are gathered here first: one deflate call per
    // piece would cost more than the compression of its bytes.
    std::vector<uint8_t> staged;
    size_t stagedUsed = 0;
};

static const size_t kPieceBlock = 64 * 1024;

FullPackageWriter::~FullPackageWriter()
{
    if (!state_)
        return;
    if (state_->deflating)
        deflateEnd(&state_->z);
    if (!state_->finished)
        state_->file.SetDeleteOnClose(true);
    state_->file.Close();
    delete state_;
}

bool FullPackageWriter::Open(const std::string& path, uint32_t contentLength)
{
    if (state_)
        return false;
    state_ = new State;
    State& st = *state_;
    st.length = contentLength;
    if (!st.file.Open(path, FileCreate))
        return false;
    memset(&st.z, 0, sizeof st.z);
    if (deflateInit(&st.z, 9) != Z_OK)
        return false;
    st.deflating = true;
    st.buffer.resize(kPieceBlock);
    st.staged.resize(kPieceBlock);
    uint32_t n = 0;
    // The compressed length is written when it is known.
    return st.file.Write(kFullPackageMagic, 16, &n) && st.file.WriteU32(contentLength) && st.file.WriteU32(0);
}

bool FullPackageWriter::Drain(int flush)
{
    State& st = *state_;
    for (;;) {
        st.z.next_out = st.buffer.data();
        st.z.avail_out = (uInt)st.buffer.size();
        int r = deflate(&st.z, flush);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            return false;
        uint32_t n = (uint32_t)(st.buffer.size() - st.z.avail_out), done = 0;
        if (n > 0 && (!st.file.Write(st.buffer.data(), n, &done) || done != n))
            return false;
        st.packed += n;
        if (r == Z_STREAM_END)
            return true;
        // Without finishing, zlib keeps the rest until it needs room or more input.
        if (flush == Z_NO_FLUSH && st.z.avail_in == 0 && st.z.avail_out != 0)
            return true;
        if (r == Z_BUF_ERROR && st.z.avail_out != 0)
            return false;  // no progress possible
    }
}

bool FullPackageWriter::Add(const uint8_t* data, uint32_t length)
{
    if (!state_ || !state_->deflating || length > state_->length - state_->added)
        return false;
    State& st = *state_;
    st.added += length;
    if (st.stagedUsed + length <= st.staged.size()) {
        memcpy(st.staged.data() + st.stagedUsed, data, length);
        st.stagedUsed += length;
        return true;
    }
    if (!DeflateStaged())
        return false;
    if (length < st.staged.size()) {
        memcpy(st.staged.data(), data, length);
        st.stagedUsed = length;
        return true;
    }
    st.z.next_in = const_cast<Bytef*>(data);
    st.z.avail_in = length;
    return Drain(Z_NO_FLUSH);
}

bool FullPackageWriter::DeflateStaged()
{
    State& st = *state_;
    if (st.stagedUsed == 0)
        return true;
    st.z.next_in = st.staged.data();
    st.z.avail_in = (uInt)st.stagedUsed;
    st.stagedUsed = 0;
    return Drain(Z_NO_FLUSH);
}

bool FullPackageWriter::Finish()
{
    if (!state_ || !state_->deflating || state_->added != state_->length)
        return false;
    State& st = *state_;
    if (!DeflateStaged())
        return false;
    st.z.next_in = nullptr;
    st.z.avail_in = 0;
    if (!Drain(Z_FINISH) || st.packed > 0xFFFFFFFFu)
        return false;
    if (st.file.Seek(20, SeekBegin) != 20 || !st.file.WriteU32((uint32_t)st.packed))
        return false;
    st.finished = true;
    deflateEnd(&st.z);
    st.deflating = false;
    st.file.Close();
    return true;
}

}  // namespace vpu
