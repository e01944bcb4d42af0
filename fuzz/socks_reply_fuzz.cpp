// Feeds arbitrary bytes to the SOCKS v4 reply reader one piece at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vpu/socks4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t step = data[0] % 9 + 1;
    data++;
    size--;
    vpu::Socks4ReplyReader r;
    size_t used = 0;
    for (size_t i = 0; i < size; i += step) {
        size_t n = size - i < step ? size - i : step;
        used += r.Feed(reinterpret_cast<const char*>(data + i), n);
    }
    if (used > vpu::kSocks4ReplyLength || r.Complete() != (used == vpu::kSocks4ReplyLength))
        abort();
    if (r.Complete() && (r.Code() != data[1] || r.Granted() != (data[1] == 90)))
        abort();
    return 0;
}
