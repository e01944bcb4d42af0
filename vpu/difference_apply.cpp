// Rebuilding a full package from its predecessor and a difference package.
#include "vpu/difference_apply.h"

#include <cstdio>
#include <vector>

#include "vpu/difference_package.h"
#include "vpu/full_package.h"
#include "vpu/modern_signature.h"
#include "vpu/result_codes.h"
#include "vpu/zlib_block.h"

namespace vpu {

bool RebuildFromDifference(const std::string& oldPath, const std::string& diffPath, const std::string& newPath,
                           const RebuildHooks& hooks)
{
    // Without a key of its own the check is the active root's, as for every fetched file.
    auto passes = [&](const std::string& path) {
        return hooks.key ? VerifyFile(path, nullptr, SignatureSigned, *hooks.key)
                         : VerifyFile(path, nullptr, SignatureSigned, (uint8_t)RolePackage);
    };
    DifferenceHeader header;
    std::vector<uint8_t> script;
    if (!LoadDifferencePackage(diffPath, header, script))
        return false;
    if (!passes(oldPath))
        return false;
    std::vector<uint8_t> old;
    if (!LoadCheckedFullPackage(oldPath, old))
        return false;
    // The declared length is allocated only when the script really writes that much. A
    // script that fails this pass reports no progress: nothing of it is applied.
    uint64_t produced = 0;
    if (!MeasureDifferenceScript((uint32_t)old.size(), script.data(), (uint32_t)script.size(), produced) ||
        produced < header.newContentLength)
        return false;
    if (header.newContentLength > kMaxBlockLength)
        return false;
    // The new content is compressed as the script produces it, straight from the old
    // content and the script's literals: only the old content and the script are held.
    FullPackageWriter writer;
    if (!writer.Open(newPath, header.newContentLength))
        return false;
    DiffEmit emit = [&writer](const uint8_t* data, uint32_t length) { return writer.Add(data, length); };
    if (!StreamDifferenceScript(old.data(), (uint32_t)old.size(), header.newContentLength, script.data(),
                                (uint32_t)script.size(), emit, hooks.script))
        return false;
    std::vector<uint8_t>().swap(script);
    std::vector<uint8_t>().swap(old);
    if (hooks.saving)
        hooks.saving(true);
    bool written = writer.Finish();
    if (hooks.saving)
        hooks.saving(false);
    if (!written)
        return false;
    if (!AppendBinarySignature(newPath, header.newSignature))
        return false;
    return passes(newPath);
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
