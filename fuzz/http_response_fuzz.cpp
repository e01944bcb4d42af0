// Feeds arbitrary bytes to the response reader in blocks whose sizes come from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vpu/http_range.h"
#include "vpu/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t step = (size_t)data[0] * 37 + 1;  // 1 to 9,436 bytes a block
    data++;
    size--;
    vpu::HttpResponseReader r;
    size_t body = 0;
    bool ended = false;
    for (size_t i = 0; i < size; i += step) {
        size_t n = size - i < step ? size - i : step;
        vpu::HttpResponseReader::Block b;
        if (!r.Feed(reinterpret_cast<const char*>(data + i), n, b)) {
            if (!r.HeaderTooLong() || r.Status() != 0 || b.bodyLength != 0)
                abort();
            return 0;
        }
        if (b.headerEnded) {
            if (ended)
                abort();
            ended = true;
        }
        if (b.bodyLength) {
            // The body is a tail of the block just fed.
            const char* start = reinterpret_cast<const char*>(data + i);
            if (b.body < start || b.body + b.bodyLength != start + n)
                abort();
            body += b.bodyLength;
        }
    }
    if (body > size || r.Header().size() > vpu::kHttpHeaderLimit || r.ContentLength() > 0x7FFFFFFF)
        abort();
    if (r.HeaderComplete()) {
        vpu::ProxyOffersBasic(r.Header());
        // The range of a 206 answer, as a continued download reads it.
        vpu::ContentRange range;
        if (vpu::ParseContentRange(vpu::HeaderField(r.Header(), "content-range"), range) &&
            (range.first > range.last || (range.total >= 0 && range.last >= range.total)))
            abort();
        vpu::JudgeRangeAnswer(r.Status(), vpu::HeaderField(r.Header(), "content-range"), r.ContentLength(), 1000,
                              5000);
    }
    return 0;
}
