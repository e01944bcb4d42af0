// tree.
#include "tools/vputool/args.h"
#include "tools/vputool/commands.h"
#include "tools/vputool/server_tree.h"

namespace vputool {

int RunTree(int argc, char** argv)
{
    Args args;
    if (!args.Parse(argc, argv, {"key"}, {}))
        return kExitUsage;
    if (args.Positional().size() != 2)
        return UsageError("tree", "expected DESCRIPTION and OUTDIR");
    if (!args.Has("key"))
        return UsageError("tree", "--key PRIVATE.pem is needed");
    DsaSigner signer;
    Description desc;
    if (!signer.Load(args.Value("key")) || !desc.Load(args.Positional()[0]))
        return kExitFailed;
    return WriteServerTree(desc, args.Positional()[1], signer) ? kExitOk : kExitFailed;
}

}  // namespace vputool
