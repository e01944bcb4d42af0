#include "win32/security.h"

#include <sddl.h>

namespace win32 {

PSECURITY_DESCRIPTOR SecurityFromText(const char* sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return sd;
}

}  // namespace win32
