// tree, publish.
#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/server_tree.h"

namespace vputool {

namespace {

int WriteTree(const char* command, int argc, char** argv, bool needsFrom)
{
    Args args;
    if (!args.Parse(argc, argv, {"key", "from", "keep", "servers-kind", "root"}, {"any-program-package"}))
        return kExitUsage;
    if (args.Positional().size() != 2)
        return UsageError(command, "expected DESCRIPTION and OUTDIR");
    if (!args.Has("key"))
        return UsageError(command, "--key PRIVATE.pem is needed");
    TreeOptions options;
    if (needsFrom && args.Value("from").empty())
        return UsageError(command, "--from PREVIOUS_TREE is needed");
    if (!needsFrom && args.Has("from"))
        return UsageError(command, "--from belongs to publish");
    options.from = args.Value("from");
    if (args.Has("keep") && (!ParseU32(args.Value("keep"), options.keep) || options.keep == 0))
        return UsageError(command, "--keep takes a count of versions, 1 or more");
    // The installer takes servers.def only with a block signed over every byte.
    if (args.Value("servers-kind", "binary") != "binary")
        return UsageError(command, "--servers-kind must be binary: servers.def is signed over every byte");
    options.textSignedServers = false;
    options.checkProgramPackage = !args.Has("any-program-package");
    options.roots = args.Values("root");
    DsaSigner signer;
    Description desc;
    if (!signer.LoadAll(args.Values("key")) || !desc.Load(args.Positional()[0]))
        return kExitFailed;
    return WriteServerTree(desc, args.Positional()[1], signer, options) ? kExitOk : kExitFailed;
}

}  // namespace

int RunTree(int argc, char** argv)
{
    return WriteTree("tree", argc, argv, false);
}

int RunPublish(int argc, char** argv)
{
    return WriteTree("publish", argc, argv, true);
}

}  // namespace vputool
