// The command line comes from the system and from an administrator's file: splitting it and
// reading its switches must hold for any bytes. Checks that the arguments never hold more
// bytes than the text, that a switch name always starts with "/", and that the number and
// language readers take every argument.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vpu/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const std::string& arg : vpu::SplitCommandLine(text)) {
        total += arg.size();
        std::string name;
        if (vpu::ReadSwitch(arg, &name) && (name.empty() || name[0] != '/'))
            __builtin_trap();
        vpu::LanguageFromCode(arg);
        vpu::ReadDecimalLow32(arg);
    }
    if (total > size)
        __builtin_trap();
    return 0;
}
