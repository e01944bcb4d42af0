#include "orlin/config/file_name_part.h"

namespace orlin {

bool IsPlainFileNamePart(const std::string& value)
{
    return value.find_first_of("\\/:") == std::string::npos && value.find("..") == std::string::npos;
}

bool AcceptFileNamePart(vpu::SetupLog& log, const char* function, const char* what, const std::string& value)
{
    if (IsPlainFileNamePart(value))
        return true;
    log.AddFormat(vpu::LogMinimal, vpu::LogGeneral,
                  "ERROR:%s, %s '%s' refused: it holds a path separator, a drive colon or \"..\"", function, what,
                  value.c_str());
    return false;
}

}  // namespace orlin
