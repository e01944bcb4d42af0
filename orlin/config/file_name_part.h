#pragma once
// Outside values (switches, settings files, the registry, downloaded texts) that become
// part of a file name, such as the OEM id in "reboot" + OEM id + ".txt".
#include <string>

#include "vpu/setup_log.h"

namespace orlin {

// True when the value cannot lead out of the folder it is joined to: it holds no "\",
// "/", drive colon or "..".
bool IsPlainFileNamePart(const std::string& value);

// Checks such a value where it is read. A refused value gets the line
// "ERROR:<function>, <what> '<value>' refused: ..." and false; the caller goes on without it.
bool AcceptFileNamePart(vpu::SetupLog& log, const char* function, const char* what, const std::string& value);

// The OEM id from "/oem" or the installed setup.ini, under the rule the library, the tray
// and the service read it with (vpu::IsPlainOemId); a refused id gets the same kind of line.
bool AcceptOemId(vpu::SetupLog& log, const char* function, const std::string& value);

// A name taken from a downloaded definition: also refused when empty or when it holds a
// control byte.
bool AcceptDownloadedName(vpu::SetupLog& log, const char* function, const char* what, const std::string& value);

}  // namespace orlin
