#include "orlin/config/file_name_part.h"

#include "vpu/oem_id.h"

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

bool AcceptOemId(vpu::SetupLog& log, const char* function, const std::string& value)
{
    if (vpu::IsPlainOemId(value))
        return true;
    log.AddFormat(vpu::LogMinimal, vpu::LogGeneral,
                  "ERROR:%s, OEM id '%s' refused: only letters, digits, '_', '-' and '.' are allowed", function,
                  value.c_str());
    return false;
}

bool AcceptDownloadedName(vpu::SetupLog& log, const char* function, const char* what, const std::string& value)
{
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
            log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "ERROR:%s, %s refused: it holds a control byte", function,
                          what);
            return false;
        }
    }
    if (value.empty()) {
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "ERROR:%s, %s refused: it is empty", function, what);
        return false;
    }
    return AcceptFileNamePart(log, function, what, value);
}

}  // namespace orlin
