#include "installed/command_line.h"

#include <cstdlib>
#include <vector>

#include "vpu/cmdline.h"

namespace installed {

static bool IsAllowedCallerSwitch(const std::string& sw)
{
    static const char* const allowed[] = {"/progress", "/overwrite", "/silent", "/verysilent", "/noreboot", "/nolog"};
    for (const char* a : allowed)
        if (sw == a)
            return true;
    return false;
}

bool BuildInstallerCommand(const std::string& installer, const char* operation, int mode, bool allowNone,
                           const char* callerSwitches, std::string& command, std::string& why)
{
    command.clear();
    why.clear();
    const char* quiet = nullptr;
    if (mode == ModeUser) {
        quiet = "/silent";
    } else if (mode == ModeAutomatic) {
        quiet = "/verysilent";
    } else if (!(mode == ModeNone && allowNone)) {
        why = "unknown mode " + std::to_string(mode);
        return false;
    }

    std::string text = callerSwitches ? callerSwitches : "";
    // No quoted words: a quote could only carry a value or a path into the command line.
    if (text.find('"') != std::string::npos) {
        why = "the switch text holds a quote";  // not echoed: it may carry a value
        return false;
    }
    std::vector<std::string> passed;
    for (const std::string& word : vpu::SplitCommandLine(text)) {
        std::string sw;
        if (!vpu::ReadSwitch(word, &sw) || !IsAllowedCallerSwitch(sw)) {
            why = "switch '" + word + "' is not one the library passes on";
            return false;
        }
        passed.push_back(sw);
    }

    command = "\"" + installer + "\" " + operation;
    if (quiet)
        command += std::string(" ") + quiet;
    for (const std::string& sw : passed)
        command += " " + sw;
    return true;
}

bool ParsePartBuild(const std::string& text, int32_t& build)
{
    size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    const char* start = text.c_str() + dash + 1;
    char* end = nullptr;
    unsigned long v = strtoul(start, &end, 16);
    if (end == start || *start == '-' || *start == '+' || v > 0xFFFFFFFFul || (uint32_t)v == 0xFFFFFFFFu)
        return false;
    build = (int32_t)(uint32_t)v;
    return true;
}

}  // namespace installed
