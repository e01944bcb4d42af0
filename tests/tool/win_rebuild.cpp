// Rebuilds a new full package with the Windows build of the package library, as the
// installer does: win_rebuild OLD.vpu DIFF.vpu OUT.vpu -> exit 0 when it passed its check.
#include <cstdio>

#include "vpu/difference_apply.h"
#include "vpu/md5.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    bool ok = vpu::RebuildFromDifference(argv[1], argv[2], argv[3]);
    printf("rebuild %s\n", ok ? "passed" : "failed");
    return ok ? 0 : 1;
}
