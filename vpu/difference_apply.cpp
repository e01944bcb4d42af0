// Rebuilding a full package from its predecessor and a difference package.
#include "vpu/difference_apply.h"

#include <cstdio>
#include <vector>

#include "vpu/difference_package.h"
#include "vpu/full_package.h"
#include "vpu/result_codes.h"
#include "vpu/try_resize.h"
#include "vpu/zlib_block.h"

namespace vpu {

bool RebuildFromDifference(const std::string& oldPath, const std::string& diffPath, const std::string& newPath,
                           const RebuildHooks& hooks)
{
    const DsaPublicKey& key = hooks.key ? *hooks.key : BuiltInPublicKey();
    DifferenceHeader header;
    std::vector<uint8_t> script;
    if (!LoadDifferencePackage(diffPath, header, script))
        return false;
    if (!VerifyFile(oldPath, nullptr, SignatureSigned, key))
        return false;
    std::vector<uint8_t> old;
    if (!LoadFullPackage(oldPath, old))
        return false;
    // The declared length is allocated only when the script really writes that much. A
    // script that fails this pass reports no progress: nothing of it is applied.
    uint64_t produced = 0;
    if (!MeasureDifferenceScript((uint32_t)old.size(), script.data(), (uint32_t)script.size(), produced) ||
        produced < header.newContentLength)
        return false;
    // A length this build cannot hold in one block is refused before the allocation
    // (on the 32-bit build the resize would throw std::length_error).
    std::vector<uint8_t> out;
    if (header.newContentLength > kMaxBlockLength || header.newContentLength > out.max_size())
        return false;
    if (!TryResize(out, header.newContentLength))
        return false;
    if (!ApplyDifferenceScript(old.data(), (uint32_t)old.size(), out.data(), (uint32_t)out.size(), script.data(),
                               (uint32_t)script.size(), hooks.script))
        return false;
    std::vector<uint8_t>().swap(script);
    std::vector<uint8_t>().swap(old);
    if (hooks.saving)
        hooks.saving(true);
    bool written = WriteFullPackage(newPath, out.data(), out.size());
    std::vector<uint8_t>().swap(out);
    if (hooks.saving)
        hooks.saving(false);
    if (!written)
        return false;
    if (!AppendBinarySignature(newPath, header.newSignature))
        return false;
    return VerifyFile(newPath, nullptr, SignatureSigned, key);
}

static std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t ApplyDifferenceFiles(SetupLog& log, const std::string& oldPath, const std::string& diffPath,
                              const std::string& newPath, const RebuildHooks& hooks)
{
    uint32_t result;
    if (RebuildFromDifference(oldPath, diffPath, newPath, hooks)) {
        if (oldPath != newPath)
            remove(oldPath.c_str());
        log.AddFormat(LogVerbose, LogPackage, "Diff ok, created: %s", FileNameOf(newPath).c_str());
        result = 0;
    } else {
        log.AddFormat(LogMinimal, LogPackage, "Diff bad: %s", FileNameOf(diffPath).c_str());
        result = kBrokenPackage;
    }
    if (diffPath != oldPath && diffPath != newPath)
        remove(diffPath.c_str());
    return result;
}

}  // namespace vpu
