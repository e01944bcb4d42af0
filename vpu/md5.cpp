// MD5 through libgcrypt.
#include "vpu/md5.h"

#include <gcrypt.h>

#include <cstdlib>

#include "vpu/file_stream.h"

namespace vpu {

static void InitCrypto()
{
    static const bool done = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)done;
}

void InitGcrypt()
{
    InitCrypto();
}

Md5::Md5() : handle_(nullptr)
{
    InitCrypto();
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_MD5, 0) == 0)
        handle_ = h;
    else
        abort();  // MD5 is always present in libgcrypt; without it nothing can be checked
}

Md5::~Md5()
{
    gcry_md_close((gcry_md_hd_t)handle_);
}

void Md5::Update(const void* data, size_t length)
{
    if (length)
        gcry_md_write((gcry_md_hd_t)handle_, data, length);
}

Md5Digest Md5::Final()
{
    Md5Digest d;
    const unsigned char* p = gcry_md_read((gcry_md_hd_t)handle_, GCRY_MD_MD5);
    for (int i = 0; i < 16; i++)
        d[i] = p[i];
    gcry_md_reset((gcry_md_hd_t)handle_);
    return d;
}

Md5Digest Md5Block(const void* data, size_t length)
{
    Md5 md;
    md.Update(data, length);
    return md.Final();
}

Md5Digest Md5FileRange(const std::string& path, int64_t start, int64_t end)
{
    Md5Digest zero{};
    FileStream f;
    if (!f.Open(path, FileRead))
        return zero;
    int64_t size = f.Size();
    if (end <= 0)
        end += size;
    if (start < 0 || end < start || end > size)
        return zero;
    if (f.Seek(start, SeekBegin) != start)
        return zero;
    const uint32_t piece = 0x100000;
    uint8_t* buffer = (uint8_t*)malloc(piece);
    if (!buffer)
        return zero;
    Md5 md;
    int64_t left = end - start;
    while (left > 0) {
        uint32_t n = left > piece ? piece : (uint32_t)left;
        if (!f.ReadAll(buffer, n)) {
            free(buffer);
            return zero;
        }
        md.Update(buffer, n);
        left -= n;
    }
    free(buffer);
    return md.Final();
}

std::string Md5Hex(const Md5Digest& digest)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace vpu
