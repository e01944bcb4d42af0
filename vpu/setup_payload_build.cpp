// Writing a setup's payload: the maker's half, apart from the stub's reader.
#include "vpu/setup_payload.h"

#include "vpu/little_endian.h"
#include "vpu/zlib_block.h"

namespace vpu {

bool BuildSetupPayload(uint32_t imageLength, int kind, std::vector<SetupFile>& files,
                       const std::vector<std::vector<uint8_t>>& data, std::vector<uint8_t>& out)
{
    if ((kind != SetupWeb && kind != SetupOffline) || files.size() != data.size() || files.size() > kSetupMaxFiles)
        return false;
    out.clear();
    uint64_t at = imageLength, unpacked = 0;
    for (size_t i = 0; i < files.size(); i++) {
        if (!IsSetupFileName(files[i].name) || HasSetupFileName(files, i, files[i].name))
            return false;
        unpacked += data[i].size();
        if (unpacked > kSetupMaxUnpacked)
            return false;
        std::vector<uint8_t> packed;
        if (!CompressBlock(data[i].data(), data[i].size(), packed))
            return false;
        const std::vector<uint8_t>& stored = packed.size() < data[i].size() ? packed : data[i];
        files[i].offset = (uint32_t)at;
        files[i].stored = (uint32_t)stored.size();
        files[i].size = (uint32_t)data[i].size();
        out.insert(out.end(), stored.begin(), stored.end());
        at += stored.size();
        if (at > 0x7FFFFFFF)
            return false;
    }
    const uint32_t directory = (uint32_t)at;
    for (const SetupFile& f : files) {
        AppendU32LE(out, (uint32_t)f.name.size());
        out.insert(out.end(), f.name.begin(), f.name.end());
        AppendU32LE(out, f.offset);
        AppendU32LE(out, f.stored);
        AppendU32LE(out, f.size);
        AppendU32LE(out, f.time);
    }
    AppendU32LE(out, imageLength);
    AppendU32LE(out, directory);
    AppendU32LE(out, (uint32_t)files.size());
    AppendU32LE(out, (uint32_t)kind);
    out.insert(out.end(), kSetupTrailerMagic, kSetupTrailerMagic + sizeof kSetupTrailerMagic);
    return imageLength + (uint64_t)out.size() <= 0x7FFFFFFF;
}

}  // namespace vpu
