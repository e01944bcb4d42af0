// Version texts and file names of the package files.
#include "orlin/packages/part_names.h"

#include <cctype>
#include <cstdio>

#include "orlin/packages/part_types.h"
#include "vpu/text_case.h"

namespace orlin {

std::string FormatVersionText(int type, int32_t version, const std::string& unknown)
{
    char buf[64];
    if (version == -1) return unknown;
    if (type == PartVps)
        snprintf(buf, sizeof buf, "%04x-%x", (unsigned)((uint32_t)version >> 8), (unsigned)(version & 0xFF));
    else
        snprintf(buf, sizeof buf, "1.0.%d", (int)version);
    return buf;
}

std::string PackageFileName(const std::string& name, uint32_t version)
{
    char buf[300];
    snprintf(buf, sizeof buf, "%s-%x.vpu", name.c_str(), (unsigned)version);
    return vpu::LowerPrefix(buf, 76);
}

std::string DifferenceFileName(const std::string& name, uint32_t newVersion, uint32_t oldVersion)
{
    char buf[300];
    snprintf(buf, sizeof buf, "%s-%x-%x.vpu", name.c_str(), (unsigned)newVersion, (unsigned)oldVersion);
    return vpu::LowerPrefix(buf, 84);
}

std::string PartFileName(const std::string& name, int32_t version)
{
    char buf[300];
    snprintf(buf, sizeof buf, "part-%s-%x.vpu", name.c_str(), (unsigned)version);
    return vpu::LowerPrefix(buf, sizeof buf);
}

}  // namespace orlin
