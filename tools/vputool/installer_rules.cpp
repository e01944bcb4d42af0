#include "tools/vputool/installer_rules.h"

#include <strings.h>

namespace vputool {

namespace {

struct PartType {
    const char* name;
    const char* prefix;  // of the part file names "part-" + prefix + "...", by which the installer guesses
};

const PartType kPartTypes[] = {
    {"program", "prg_"}, {"vps", "vps"}, {"news", "news"}, {"setup", "setup"}, {"npd", "npd"},
};

const char* const kPackages[kInstallerPackageCount] = {"vantry_av_pda_palm", "orlin", "av_pda_palm"};

}  // namespace

int InstallerPackageIndex(const std::string& name)
{
    for (int i = 0; i < kInstallerPackageCount; i++)
        if (strcasecmp(name.c_str(), kPackages[i]) == 0)
            return i;
    return -1;
}

const char* InstallerPackageName(int index)
{
    return index >= 0 && index < kInstallerPackageCount ? kPackages[index] : "";
}

bool IsSingleFilePackage(int index)
{
    return index == 0 || index == 1;
}

bool IsInstallerName(const std::string& name)
{
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool CheckInstallerName(const Description& desc, const Statement& s, const char* what, const std::string& name)
{
    if (IsInstallerName(name))
        return true;
    return desc.Error(s, std::string("the installer refuses the ") + what + " name '" + name +
                             "': a name is not empty and holds no control byte, '\\', '/', ':' or \"..\"");
}

bool CheckPartStatement(const Description& desc, const Statement& s)
{
    const std::string& type = s.words[1];
    const std::string& name = s.words[2];
    if (!CheckInstallerName(desc, s, "part", name))
        return false;
    const PartType* t = nullptr;
    for (const PartType& p : kPartTypes)
        if (strcasecmp(type.c_str(), p.name) == 0)
            t = &p;
    if (!t)
        return desc.Error(s, "unknown part type '" + type + "' (program, vps, news, setup, npd)");
    std::string prefix = t->prefix;
    if (name.size() < prefix.size() || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0)
        return desc.Error(s, "the name of a " + std::string(t->name) + " part begins with \"" + prefix +
                                 "\", not '" + name + "' (the installer finds its part file by that prefix)");
    if (name.find_first_of("-/\\:*?\"<>|") != std::string::npos)
        return desc.Error(s, "a part name holds no '-' and no character that a file name cannot hold: '" + name +
                                 "'");
    return true;
}

bool CheckPackageStatement(const Description& desc, const Statement& s)
{
    if (!CheckInstallerName(desc, s, "package", s.words[1]))
        return false;
    if (InstallerPackageIndex(s.words[1]) >= 0)
        return true;
    return desc.Error(s, "unknown package '" + s.words[1] +
                             "' (the installer knows vantry_av_pda_palm, orlin, av_pda_palm)");
}

}  // namespace vputool
