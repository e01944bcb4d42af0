// setup, sign-program: the self-extracting setup of a published tree, and signed programs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/installer_match.h"
#include "tools/vputool/previous_tree.h"
#include "tools/vputool/program_signing.h"
#include "vpu/full_package.h"
#include "vpu/memory_stream.h"
#include "vpu/product_code.h"
#include "vpu/root_of_trust.h"
#include "vpu/setup_payload.h"

namespace vputool {

namespace {

// The program package version that the installer's table expects beside a self-extracting
// setup; without it the installer finds the product's component unavailable.
const char* const kProgramPackage = "av_pda_palm";
const uint32_t kOfflineProgramVersion = 1;

// Reads --cert and --cert-key: both or neither.
bool ReadCodeSigning(const Args& args, const char* command, CodeSigning& cs, bool& given, int& exit)
{
    // On false, exit holds the code the command must return. On true, given tells whether
    // Authenticode signing was asked for, and the callers pass cs to SignProgram only then.
    given = args.Has("cert") || args.Has("cert-key");
    if (given && !(args.Has("cert") && args.Has("cert-key"))) {
        exit = UsageError(command, "--cert and --cert-key go together");
        return false;
    }
    cs.cert = args.Value("cert");
    cs.key = args.Value("cert-key");
    if (args.Has("description"))
        cs.description = args.Value("description");
    // Without --time the value stays -1, which the callers test as "not given". The upper bound
    // keeps the time within 32 unsigned bits.
    long long t = -1;
    if (args.Has("time") && (!ParseI64(args.Value("time"), t) || t < 0 || t > 0xFFFFFFFFll)) {
        exit = UsageError(command, "--time takes seconds since 1970");
        return false;
    }
    cs.time = t;  // -1: the caller's default
    return true;
}

// The files an executable setup will carry. files[i] describes the bytes in data[i], and
// BuildSetupPayload receives both lists, so they must grow together; Add is the one place that
// appends to them.
struct Carried {
    std::vector<vpu::SetupFile> files;
    std::vector<std::vector<uint8_t>> data;

    void Add(const std::string& name, const std::vector<uint8_t>& bytes, int64_t time)
    {
        vpu::SetupFile f;
        f.name = name;
        // The field has 32 bits, so a time outside 1 to 0xFFFFFFFF is stored as 0: both -5 and
        // 0x100000000 become 0.
        f.time = time > 0 && time <= 0xFFFFFFFFll ? (uint32_t)time : 0;
        files.push_back(f);
        data.push_back(bytes);
    }
    // Ignores case, as Windows does with file names, so two names differing only in case count as
    // the same file.
    bool Has(const std::string& name) const
    {
        for (const vpu::SetupFile& f : files)
            if (Lower(f.name) == Lower(name))
                return true;
        return false;
    }
};

// The full package of that version from the tree, checked; expected is the part file's
// signature of the newest one (or null).
bool AddPackage(const PreviousTree& tree, const std::string& name, const uint8_t* expected, Carried& carried,
                PublishedFile* keep = nullptr)
{
    // A package that several parts list is carried once. In this case keep is left untouched, so a
    // caller that needs the file must pass a Carried that does not hold it yet.
    if (carried.Has(name))
        return true;
    PublishedFile file;
    bool exists;
    // exists separates the two failures: a file that is there but was refused just returns false,
    // while a missing one is reported here.
    if (!tree.ReadPackageFile(name, expected, file, exists))
        return exists ? false : Fail(tree.Dir() + " holds no " + name);
    carried.Add(name, file.data, file.time);
    if (keep)
        *keep = file;
    return true;
}

}  // namespace

int RunSignProgram(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "cert", "cert-key", "description", "time"}, {}))
        return kExitUsage;
    if (args.Positional().size() != 1 || !args.Has("key"))
        return UsageError("sign-program", "expected --key PRIVATE.pem and one FILE");
    CodeSigning cs;
    bool authenticode;
    int exit = kExitOk;
    if (!ReadCodeSigning(args, "sign-program", cs, authenticode, exit))
        return exit;
    DsaSigner signer;
    if (!signer.LoadAll(args.Values("key")))
        return kExitFailed;
    const std::string& path = args.Positional()[0];
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, image))
        return kExitFailed;
    // Without --time the signing time is the build's (SOURCE_DATE_EPOCH) or the program's own.
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    long long t;
    if (cs.time < 0 && epoch && *epoch && ParseI64(epoch, t) && t >= 0 && t <= 0xFFFFFFFFll)
        cs.time = t;
    int64_t mtime;
    if (cs.time < 0) {
        if (!FileTime(path, mtime))
            return kExitFailed;
        cs.time = mtime;
    }
    if (!SignProgram(image, signer, authenticode ? &cs : nullptr) || !WriteFileAtomic(path, image))
        return kExitFailed;
    return kExitOk;
}

int RunSetup(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "kind", "stub", "cert", "cert-key", "description", "product", "time", "root"}, {}))
        return kExitUsage;
    const std::string k = args.Value("kind");
    const int kind = k == "web" ? vpu::SetupWeb : k == "offline" ? vpu::SetupOffline : 0;
    if (!kind)
        return UsageError("setup", "--kind must be web or offline");
    if (!args.Has("key") || !args.Has("stub") || args.Positional().size() != 2)
        return UsageError("setup", "expected --key PRIVATE.pem, --stub SFX.exe, TREE and OUT.exe");
    CodeSigning cs;
    bool authenticode;
    int exit = kExitOk;
    if (!ReadCodeSigning(args, "setup", cs, authenticode, exit))
        return exit;
    DsaSigner signer;
    if (!signer.LoadAll(args.Values("key")))
        return kExitFailed;

    PreviousTree tree;
    if (!tree.Load(args.Positional()[0], args.Value("product", vpu::kProductCode), signer))
        return kExitFailed;
    // The installer travels as its package, the very file the tree publishes, so that the
    // installation it starts fetches nothing the setup already holds; the stub unpacks the
    // program out of it.
    const PackageRecord* orlin = tree.FindPackage("orlin");
    if (!orlin || orlin->versions.empty()) {
        Fail(tree.Dir() + " publishes no installer package (orlin)");
        return kExitFailed;
    }
    Carried carried;
    PublishedFile orlinPackage;
    const std::string orlinName = FullFileName("orlin", orlin->versions[0].version);
    if (!AddPackage(tree, orlinName, orlin->signature, carried, &orlinPackage))
        return kExitFailed;
    std::vector<uint8_t> installer;
    vpu::MemoryStream stream(orlinPackage.data.data(), (uint32_t)orlinPackage.data.size());
    if (!vpu::ReadFullPackage(stream, installer) || installer.empty()) {
        Fail("cannot read the installer out of " + orlinName);
        return kExitFailed;
    }
    // A setup signed by newer keys alone is trusted through the roots it carries.
    if (signer.HasDsa() && !CheckProgramKey(installer, orlinName, signer.PublicKey()))
        return kExitFailed;
    if (const PackageRecord* program = tree.FindPackage(kProgramPackage)) {
        std::vector<uint8_t> file, content;
        const std::string name = FullFileName(program->name, program->versions.empty() ? 0 : program->versions[0].version);
        if (!program->versions.empty() && ReadWholeFile(JoinPath(tree.Dir(), name), file)) {
            vpu::MemoryStream s(file.data(), (uint32_t)file.size());
            if (vpu::ReadFullPackage(s, content) &&
                !CheckProgramPackage(installer, orlinName, content, name))
                return kExitFailed;
        }
    }
    carried.Add("servers.def", tree.Servers().data, tree.Servers().time);
    // The roots of trust the payload needs on a machine that knows only root 1: the tree's
    // and the given ones, in order, checked as the setup program checks them.
    std::vector<std::string> roots;
    struct stat st;
    for (uint32_t v = 2; lstat(JoinPath(tree.Dir(), vpu::RootFileName(v)).c_str(), &st) == 0; v++)
        roots.push_back(JoinPath(tree.Dir(), vpu::RootFileName(v)));
    for (const std::string& r : args.Values("root"))
        roots.push_back(r);
    vpu::TrustRoot newest = vpu::BuiltInRoot();
    for (const std::string& r : roots) {
        std::vector<uint8_t> data;
        vpu::TrustRoot next;
        size_t bodyLength;
        if (!ReadWholeFile(r, data))
            return kExitFailed;
        if (vpu::ParseRootBody(data.data(), data.size(), next, bodyLength) && next.version <= newest.version)
            continue;  // given as well as carried by the tree
        int refusal = vpu::CheckNextRoot(newest, data.data(), data.size(), next);
        if (refusal != vpu::RootTaken) {
            Fail(r + " is refused after root " + std::to_string(newest.version) + ": " + vpu::RootRefusalText(refusal));
            return kExitFailed;
        }
        newest = next;
        carried.Add(vpu::RootFileName(next.version), data, 0);
    }
    if (kind == vpu::SetupOffline) {
        // Everything an installation reads from the setup's folder: the definitions, the
        // newest full package of each package, and the program package's expected version.
        carried.Add(Lower("prod-" + args.Value("product", vpu::kProductCode) + ".vpu"), tree.Product().data,
                    tree.Product().time);
        for (const PublishedPart& part : tree.Parts()) {
            carried.Add(PartFileName(part.record.name, part.record.version), part.file.data, part.file.time);
            for (const PackageRecord& p : part.packages) {
                if (p.versions.empty())
                    continue;
                if (!AddPackage(tree, FullFileName(p.name, p.versions[0].version), p.signature, carried))
                    return kExitFailed;
                if (Lower(p.name) == kProgramPackage && p.versions[0].version != kOfflineProgramVersion &&
                    !AddPackage(tree, FullFileName(p.name, kOfflineProgramVersion), nullptr, carried))
                    return kExitFailed;
            }
        }
        if (!carried.Has(FullFileName(kProgramPackage, kOfflineProgramVersion))) {
            Fail(tree.Dir() + " holds no " + FullFileName(kProgramPackage, kOfflineProgramVersion) +
                 ", the program package an offline setup must carry");
            return kExitFailed;
        }
    }

    std::vector<uint8_t> image;
    if (!ReadWholeFile(args.Value("stub"), image))
        return kExitFailed;
    size_t entry, checksum;
    if (!PeCertificateEntry(image, entry, checksum)) {
        Fail(args.Value("stub") + " is not a 32-bit Windows program");
        return kExitFailed;
    }
    if (signer.HasDsa() && !CheckProgramKey(image, args.Value("stub"), signer.PublicKey()))
        return kExitFailed;
    std::vector<uint8_t> payload;
    if (!vpu::BuildSetupPayload((uint32_t)image.size(), kind, carried.files, carried.data, payload)) {
        Fail("the files do not fit a setup payload");
        return kExitFailed;
    }
    image.insert(image.end(), payload.begin(), payload.end());
    // The same tree gives the same setup: without --time the signing time is that of the
    // newest file carried.
    if (cs.time < 0) {
        cs.time = 0;
        for (const vpu::SetupFile& f : carried.files)
            cs.time = std::max<int64_t>(cs.time, f.time);
    }
    if (!SignProgram(image, signer, authenticode ? &cs : nullptr) ||
        !WriteFileAtomic(args.Positional()[1], image))
        return kExitFailed;
    for (const vpu::SetupFile& f : carried.files)
        printf("%10u  %10u stored  %s\n", f.size, f.stored, f.name.c_str());
    printf("%s: %s setup, %zu bytes\n", args.Positional()[1].c_str(), k.c_str(), image.size());
    return kExitOk;
}

}  // namespace vputool
