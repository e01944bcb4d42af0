// The permanent-patch note beside an installed file: the text check keeps only what its
// block covers, then the [PermaPatch] values are read. A value is one line of the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vpu/ini_text.h"
#include "vpu/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t keep = 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (vpu::VerifiedTextLength(data, size, nullptr, vpu::SignatureDigest, keep)) {
        if (keep > size)
            abort();
        text.resize(keep);
    }
    for (const char* key : {"Build", "Product", "MD5"}) {
        std::string v = vpu::IniTextValue(text, "PermaPatch", key);
        if (v.find_first_of("\r\n") != std::string::npos || (!v.empty() && text.find(v) == std::string::npos))
            abort();
    }
    vpu::PermaPatchNoteMatches(text, 3, "av_pda_palm", "00112233445566778899aabbccddeeff");
    return 0;
}
