#include "vpu/oem_id.h"

namespace vpu {

bool IsPlainOemId(const std::string& id)
{
    if (id.empty() || id.size() > 32 || id.find("..") != std::string::npos)
        return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace vpu
