#include "tools/vputool/package_maker.h"

#include <cstring>
#include <future>

#include "tools/vputool/deflate_encoder.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "vpu/difference_package.h"
#include "vpu/difference_script.h"
#include "vpu/full_package.h"
#include "vpu/memory_stream.h"
#include "vpu/signature.h"
#include "vpu/zlib_block.h"

namespace vputool {

bool MakeFullPackage(const std::vector<uint8_t>& content, const DsaSigner* signer, std::vector<uint8_t>& out,
                     uint8_t role)
{
    if (content.size() > 0xFFFFFFFFu)
        return Fail("content is larger than 4 GiB");
    if (!vpu::BuildFullPackage(content.data(), content.size(), out))
        return Fail("cannot compress the content");
    return !signer || AppendSignature(out, SignBinary, signer, role);
}

bool ReadPackageContent(const std::vector<uint8_t>& package, std::vector<uint8_t>& content)
{
    if (package.size() > 0xFFFFFFFFu)
        return false;
    vpu::MemoryStream stream(package.data(), (uint32_t)package.size());
    return vpu::ReadFullPackage(stream, content);
}

bool FindBlock(const std::vector<uint8_t>& data, vpu::SignatureBlock& block)
{
    if (data.empty() || data.size() > 0xFFFFFFFFu)
        return false;
    vpu::MemoryStream stream(data.data(), (uint32_t)data.size());
    return vpu::FindSignatureBlock(stream, block);
}

bool MakeDifferencePackage(const std::vector<uint8_t>& oldPackage, const std::vector<uint8_t>& newPackage,
                           const DsaSigner& signer, std::vector<uint8_t>& out, DifferenceFigures* figures,
                           const DeltaTuning& tuning)
{
    std::vector<uint8_t> oldContent, newContent;
    if (!ReadPackageContent(oldPackage, oldContent))
        return Fail("the old package is not a readable full package");
    if (!ReadPackageContent(newPackage, newContent))
        return Fail("the new package is not a readable full package");
    // The suffix array holds 32-bit positions.
    if (oldContent.size() >= 0x7FFFFFF0u)
        return Fail("the old content is too large for the encoder (2 GiB at most)");

    // The installer rebuilds the new file as the full package of the content plus the
    // carried block; that must be exactly the new package as published.
    vpu::SignatureBlock block;
    vpu::ModernBlock modern;
    if (signer.HasModern() || (FindBlock(newPackage, block) && block.type == vpu::BinarySigned &&
                               vpu::FindModernBlock(newPackage.data(), (size_t)block.signedLength, modern)))
        return Fail("a difference package carries only a DSA signature: packages signed with Ed25519 keys are "
                    "published as full packages");
    if (!FindBlock(newPackage, block) || block.type != vpu::BinarySigned)
        return Fail("the new package carries no binary signature (sign it with --kind binary first)");
    // That check recompresses the whole new content at level 9: it runs on a thread of its
    // own while the script is encoded, and the script is used only when it passed.
    enum NewPackageCheck { CheckPassed, CannotCompress, OtherForm, OtherKey };
    std::future<NewPackageCheck> checked = std::async(std::launch::async, [&]() {
        std::vector<uint8_t> rebuilt;
        if (!vpu::BuildFullPackage(newContent.data(), newContent.size(), rebuilt))
            return CannotCompress;
        if ((int64_t)rebuilt.size() != block.signedLength ||
            memcmp(rebuilt.data(), newPackage.data(), rebuilt.size()) != 0)
            return OtherForm;
        if (!vpu::DsaVerifyDigest(vpu::Md5Block(rebuilt.data(), rebuilt.size()), block.payload, 40,
                                  signer.PublicKey()))
            return OtherKey;
        return CheckPassed;
    });

    std::vector<uint8_t> packed;
    std::vector<uint8_t> script = EncodeDifferenceScript(oldContent.data(), oldContent.size(), newContent.data(),
                                                         newContent.size(), tuning, &packed);
    switch (checked.get()) {
    case CannotCompress:
        return Fail("cannot compress the new content");
    case OtherForm:
        return Fail("the new package is not in the form the installer rebuilds (repack it with vputool pack)");
    case OtherKey:
        return Fail("the new package is not signed by this key");
    case CheckPassed:
        break;
    }
    // Check the script through the installer's own interpreter before publishing it.
    std::vector<uint8_t> check(newContent.size());
    if (!vpu::ApplyDifferenceScript(oldContent.data(), (uint32_t)oldContent.size(), check.data(),
                                    (uint32_t)check.size(), script.data(), (uint32_t)script.size(), nullptr) ||
        check != newContent)
        return Fail("internal error: the difference script does not rebuild the new content");

    vpu::DifferenceHeader header;
    header.unused = (uint32_t)oldContent.size();
    header.newContentLength = (uint32_t)newContent.size();
    memcpy(header.newSignature, block.payload, 40);
    // The script is published once and fetched by every user: the thorough deflate encoder
    // packs it, unless zlib's level 9 happens to be smaller. Either must read back exactly.
    if (script.size() > 0xFFFFFFFFu)
        return Fail("the difference script is larger than 4 GiB");
    std::vector<uint8_t> level9, unpacked;
    if (vpu::CompressBlock(script.data(), script.size(), level9) && (packed.empty() || level9.size() <= packed.size()))
        packed.swap(level9);
    if (!vpu::UncompressBlock(packed.data(), (uint32_t)packed.size(), (uint32_t)script.size(), unpacked) ||
        unpacked != script)
        return Fail("internal error: the compressed difference script does not read back");
    vpu::AssembleDifferencePackage(header, (uint32_t)script.size(), packed.data(), packed.size(), out);
    if (!AppendSignature(out, SignBinary, &signer))
        return false;
    if (figures) {
        figures->oldContent = oldContent.size();
        figures->newContent = newContent.size();
        figures->script = script.size();
        figures->package = out.size();
    }
    return true;
}

}  // namespace vputool
