// Part type names and prefixes.
#include "orlin/packages/part_types.h"

#include <cstring>
#include <strings.h>

namespace orlin {

const char* PartTypeName(int type)
{
    static const char* const names[] = {"program", "vps", "news", "setup", "npd"};
    return type >= 0 && type < 5 ? names[type] : "???";
}

const char* PartFilePrefix(int type)
{
    static const char* const prefixes[] = {"prg_", "vps", "news", "setup", "npd"};
    return type >= 0 && type < 5 ? prefixes[type] : "";
}

int PartTypeFromName(const char* name)
{
    static const int order[] = {PartSetup, PartProgram, PartNews, PartVps, PartNpd};
    if (!name) return PartNone;
    for (int t : order)
        if (strcasecmp(name, PartTypeName(t)) == 0) return t;
    return PartNone;
}

bool HasBuildFloor(int type) { return type == PartProgram || type == PartSetup; }

}  // namespace orlin
