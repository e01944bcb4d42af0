// pack, diff, apply.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/content_list.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/package_maker.h"
#include "vpu/difference_apply.h"
#include "vpu/difference_package.h"
#include "vpu/difference_script.h"
#include "vpu/md5.h"
#include "vpu/signature.h"

namespace vputool {

int RunPack(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "list"}, {}))
        return kExitUsage;
    const auto& pos = args.Positional();
    if (pos.empty() || (pos.size() < 2 && !args.Has("list")) || (pos.size() > 1 && args.Has("list")))
        return UsageError("pack", "expected INPUT... OUT.vpu, or --list FILES OUT.vpu");
    DsaSigner signer;
    if (args.Has("key") && !signer.LoadAll(args.Values("key")))
        return kExitFailed;

    // The content is the inputs laid end to end; print where each one lies.
    std::vector<uint8_t> content;
    std::vector<ContentPiece> pieces;
    bool ok = args.Has("list") ? ContentFromList(args.Value("list"), content, &pieces)
                               : ContentFromFiles(std::vector<std::string>(pos.begin(), pos.end() - 1), content,
                                                  &pieces);
    if (!ok)
        return kExitFailed;
    for (const ContentPiece& p : pieces)
        printf("%-40s offset 0x%06zX size 0x%06zX md5 %s\n", p.path.c_str(), p.offset, p.size, p.md5.c_str());
    std::vector<uint8_t> package;
    if (!MakeFullPackage(content, args.Has("key") ? &signer : nullptr, package) ||
        !WriteFileAtomic(pos.back(), package))
        return kExitFailed;
    printf("%s: content %zu bytes, package %zu bytes%s\n", pos.back().c_str(), content.size(), package.size(),
           args.Has("key") ? ", signed" : "");
    return kExitOk;
}

int RunDiff(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "passes"}, {"quiet"}))
        return kExitUsage;
    const auto& pos = args.Positional();
    if (pos.size() != 3)
        return UsageError("diff", "expected OLD.vpu NEW.vpu OUT.vpu");
    if (!args.Has("key"))
        return UsageError("diff", "--key PRIVATE.pem is needed");
    DeltaTuning tuning;
    const std::string passes = args.Value("passes", "0");
    if (passes.size() != 1 || passes[0] < '0' || passes[0] > '4')
        return UsageError("diff", "--passes takes 0 to 4");
    tuning.passes = passes[0] - '0';
    DsaSigner signer;
    std::vector<uint8_t> oldPackage, newPackage, out;
    DifferenceFigures f;
    if (!signer.LoadAll(args.Values("key")) || !ReadWholeFile(pos[0], oldPackage) || !ReadWholeFile(pos[1], newPackage) ||
        !MakeDifferencePackage(oldPackage, newPackage, signer, out, &f, tuning) || !WriteFileAtomic(pos[2], out))
        return kExitFailed;
    if (!args.Has("quiet"))
        printf("%s: old content %zu, new content %zu, script %zu, difference package %zu bytes\n", pos[2].c_str(),
               f.oldContent, f.newContent, f.script, f.package);
    return kExitOk;
}

namespace {

// A file mapped into memory, read-only; empty files map to nothing.
class MappedFile {
public:
    // Also cleans up after an Open that failed halfway: fd_ and data_ are set as soon as each is
    // valid, so a file that opened but could not be mapped is still closed here.
    ~MappedFile()
    {
        if (data_)
            munmap(data_, size_);
        if (fd_ >= 0)
            close(fd_);
    }
    // Call it once per object; a second call would overwrite fd_ and data_ and lose the first
    // file's handle and mapping.
    bool Open(const std::string& path)
    {
        fd_ = open(path.c_str(), O_RDONLY);
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
            return Fail("cannot open " + path + ": " + ErrnoText());
        size_ = (size_t)st.st_size;
        // mmap refuses a length of zero, so an empty file succeeds with Data() null and Size() 0.
        // Callers have to cope with that null.
        if (size_ == 0)
            return true;
        // MAP_POPULATE reads the pages in up front instead of faulting them in one by one while
        // the script is applied.
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
        // MAP_FAILED is not null, so it must be caught before data_ is set; otherwise the
        // destructor would try to unmap it.
        if (p == MAP_FAILED)
            return Fail("cannot map " + path + ": " + ErrnoText());
        data_ = (uint8_t*)p;
        return true;
    }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// --content: the script alone, from raw old content to raw new content (no packages).
int ApplyToContent(const std::string& oldPath, const std::string& diffPath, const std::string& outPath,
                   const vpu::DsaPublicKey* key)
{
    // The signature is checked before the package is parsed, because header.newContentLength
    // further down decides how much memory is allocated. A null key selects the overload that
    // takes no key.
    bool checked = key ? vpu::VerifyFile(diffPath, nullptr, vpu::SignatureSigned, *key)
                       : vpu::VerifyFile(diffPath, nullptr, vpu::SignatureSigned);
    if (!checked) {
        Fail(diffPath + " does not pass the signed check");
        return kExitFailed;
    }
    vpu::DifferenceHeader header;
    std::vector<uint8_t> script;
    if (!vpu::LoadDifferencePackage(diffPath, header, script)) {
        Fail(diffPath + " is not a readable difference package");
        return kExitFailed;
    }
    MappedFile old;
    if (!old.Open(oldPath))
        return kExitFailed;
    // The script functions take 32-bit lengths. Without this test the cast below would cut a file
    // of 0x100000001 bytes down to a length of 1; 0xFFFFFFFF is the largest size that passes.
    if (old.Size() > 0xFFFFFFFFu) {
        Fail(oldPath + " is larger than 4 GiB");
        return kExitFailed;
    }
    std::vector<uint8_t> out(header.newContentLength);
    static const uint8_t kNothing = 0;
    // An empty old file has no mapping, so kNothing lends a valid address to go with the length 0.
    if (!vpu::ApplyDifferenceScript(old.Data() ? old.Data() : &kNothing, (uint32_t)old.Size(), out.data(),
                                    (uint32_t)out.size(), script.data(), (uint32_t)script.size(), nullptr)) {
        Fail("the difference script does not fit " + oldPath);
        return kExitFailed;
    }
    if (!WriteFileAtomic(outPath, out))
        return kExitFailed;
    return kExitOk;
}

}  // namespace

int RunApply(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key"}, {"content"}))
        return kExitUsage;
    const auto& pos = args.Positional();
    if (pos.size() != 3)
        return UsageError("apply", "expected OLD.vpu DIFF.vpu OUT.vpu");
    vpu::DsaPublicKey key;
    vpu::RebuildHooks hooks;
    if (args.Has("key")) {
        if (!vpu::LoadDsaPublicKeyPem(args.Value("key"), key)) {
            Fail("cannot read the DSA public key " + args.Value("key"));
            return kExitFailed;
        }
        hooks.key = &key;
    }
    if (args.Has("content"))
        return ApplyToContent(pos[0], pos[1], pos[2], hooks.key);
    // Rebuild in a private folder made beside the target (the rebuild opens its output by
    // name, so nobody else may reach that name) and move it into place only when it passed
    // its check.
    std::string folder = FolderOf(pos[2]);
    std::string templ = JoinPath(folder.empty() ? "." : folder, ".vputool-apply-XXXXXX");
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        Fail("cannot make a temporary folder beside " + pos[2] + ": " + ErrnoText());
        return kExitFailed;
    }
    const std::string privateDir = buf.data(), tmp = privateDir + "/rebuilt.vpu";
    bool ok = vpu::RebuildFromDifference(pos[0], pos[1], tmp, hooks);
    if (!ok)
        Fail("cannot rebuild " + pos[2] + " from " + pos[0] + " and " + pos[1] +
             " (damaged or unsigned files, wrong old package, or wrong key)");
    else if (rename(tmp.c_str(), pos[2].c_str()) != 0)
        ok = Fail("cannot write " + pos[2] + ": " + ErrnoText());
    unlink(tmp.c_str());
    rmdir(privateDir.c_str());
    if (!ok)
        return kExitFailed;
    return kExitOk;
}

}  // namespace vputool
