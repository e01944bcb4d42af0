// product, part, servers, stamp, note.
#include <cstdio>

#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/definitions.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/package_maker.h"
#include "tools/vputool/server_definitions.h"
#include "vpu/md5.h"
#include "vpu/product_code.h"

namespace vputool {

namespace {

// Shared frame of the definition commands: DESC OUT --key K.
bool LoadFrame(const char* command, int argc, char** argv, Args& args, Description& desc, DsaSigner& signer,
               bool keyOptional, int* usage)
{
    *usage = 0;
    if (!args.Parse(argc, argv, {"key", "kind"}, {})) {
        *usage = kExitUsage;
        return false;
    }
    if (args.Positional().size() != 2) {
        *usage = UsageError(command, "expected DESCRIPTION and OUT");
        return false;
    }
    if (!args.Has("key") && !keyOptional) {
        *usage = UsageError(command, "--key PRIVATE.pem is needed");
        return false;
    }
    if (args.Has("key") && !signer.LoadAll(args.Values("key")))
        return false;
    return desc.Load(args.Positional()[0]);
}

int WriteSignedPackage(const std::vector<uint8_t>& content, const DsaSigner& signer, const std::string& out)
{
    std::vector<uint8_t> package;
    if (!MakeFullPackage(content, &signer, package, vpu::RoleDefinition) || !WriteFileAtomic(out, package))
        return kExitFailed;
    printf("%s: %zu bytes\n", out.c_str(), package.size());
    return kExitOk;
}

}  // namespace

int RunProduct(int argc, char** argv)
{
    Args args;
    Description desc;
    DsaSigner signer;
    ProductRecord product;
    int usage;
    if (!LoadFrame("product", argc, argv, args, desc, signer, false, &usage))
        return usage ? usage : kExitFailed;
    if (!ReadProductDescription(desc, product))
        return kExitFailed;
    return WriteSignedPackage(BuildProductContent(product), signer, args.Positional()[1]);
}

int RunPart(int argc, char** argv)
{
    Args args;
    Description desc;
    DsaSigner signer;
    std::vector<PackageRecord> packages;
    int usage;
    if (!LoadFrame("part", argc, argv, args, desc, signer, false, &usage))
        return usage ? usage : kExitFailed;
    if (!ReadPartDescription(desc, packages))
        return kExitFailed;
    return WriteSignedPackage(BuildPartContent(packages), signer, args.Positional()[1]);
}

int RunServers(int argc, char** argv)
{
    Args args;
    Description desc;
    DsaSigner signer;
    ServerDefinitions defs;
    int usage;
    if (!LoadFrame("servers", argc, argv, args, desc, signer, true, &usage))
        return usage ? usage : kExitFailed;
    SignKind kind;
    // A text block leaves line ends unsigned, and a line end moved on the way changes which
    // servers are read: the installer takes only a block over every byte.
    if (!ParseSignKind(args.Value("kind", "binary"), kind) || kind == SignText)
        return UsageError("servers", "--kind must be binary or digest");
    if (kind != SignDigest && !args.Has("key"))
        return UsageError("servers", "--key PRIVATE.pem is needed unless --kind digest");
    if (!ReadServerDescription(desc, defs))
        return kExitFailed;
    std::string text = FormatServerDefinitions(defs);
    std::vector<uint8_t> data(text.begin(), text.end());
    if (!AppendSignature(data, kind, &signer, vpu::RoleList) || !WriteFileAtomic(args.Positional()[1], data))
        return kExitFailed;
    printf("%s: %zu servers\n", args.Positional()[1].c_str(), defs.servers.size());
    return kExitOk;
}

int RunStamp(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"time"}, {}))
        return kExitUsage;
    if (args.Positional().size() != 1)
        return UsageError("stamp", "expected one FILE");
    const std::string& path = args.Positional()[0];
    int64_t t;
    if (args.Has("time")) {
        long long v;
        if (!ParseI64(args.Value("time"), v) || v < 0 || v > 0x7FFFFFFF)
            return UsageError("stamp", "--time takes seconds since 1970");
        t = v;
        if (!SetFileTime(path, t))
            return kExitFailed;
    } else if (!FileTime(path, t)) {
        return kExitFailed;
    }
    std::string text = std::to_string((long long)t) + "\n";
    if (!WriteFileAtomic(path + ".stamp", text))
        return kExitFailed;
    printf("%s.stamp: %lld\n", path.c_str(), (long long)t);
    return kExitOk;
}

}  // namespace vputool

namespace vputool {

// note: the permanent-patch note FILE.sum that declares a locally patched FILE current.
int RunNote(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "build", "product"}, {}))
        return kExitUsage;
    if (args.Positional().size() != 1)
        return UsageError("note", "expected one FILE");
    if (!args.Has("key"))
        return UsageError("note", "--key PRIVATE.pem is needed");
    uint32_t build = 3;
    if (args.Has("build") && !ParseU32(args.Value("build"), build))
        return UsageError("note", "--build takes a number");
    std::string product = args.Value("product", vpu::kProductCode);
    if (product.empty() || product.find_first_of("\r\n") != std::string::npos)
        return UsageError("note", "--product takes one word");
    DsaSigner signer;
    std::vector<uint8_t> file;
    const std::string& path = args.Positional()[0];
    if (!signer.LoadAll(args.Values("key")) || !ReadWholeFile(path, file))
        return kExitFailed;
    std::string text = "[PermaPatch]\r\nBuild=" + std::to_string(build) + "\r\nMD5=" +
                       vpu::Md5Hex(vpu::Md5Block(file.data(), file.size())) + "\r\nProduct=" + product + "\r\n";
    std::vector<uint8_t> note(text.begin(), text.end());
    if (!AppendSignature(note, SignBinary, &signer) || !WriteFileAtomic(path + ".sum", note))
        return kExitFailed;
    printf("%s.sum: build %u, product %s\n", path.c_str(), build, product.c_str());
    return kExitOk;
}

}  // namespace vputool
