// Base layer of the setup context: the logged setters, the language, the installed
// flag, string loading into std::string and the product path macros.
#include <windows.h>

#include "orlin/config/setup_context.h"

#include <cstring>
#include <vector>

#include "orlin/config/operations.h"
#include "vpu/path_join.h"
#include "vpu/text_case.h"

namespace orlin {

SetupContext::SetupContext(const ContextStores& stores) : stores_(stores)
{
    if (stores_.log)
        stores_.log->AddFormat(vpu::LogVerbose, vpu::LogGeneral, "Operation set to %s", "INST_OP_UNKNOWN");
}

SetupContext::~SetupContext() {}

void SetupContext::NormaliseLanguage() { language = 0x0409; }

void SetupContext::UpdateInstalledFlag() { installed = oldVersion >= 0; }

void SetupContext::SetOperation(uint32_t op)
{
    if (stores_.log)
        stores_.log->AddFormat(vpu::LogVerbose, vpu::LogGeneral, "Operation set to %s", OperationName(op).c_str());
    operation = op;
}

void SetupContext::SetSource(uint32_t kind)
{
    if (stores_.log)
        stores_.log->AddFormat(vpu::LogVerbose, vpu::LogGeneral, "DldSrc set to %s", SourceName(kind));
    installSource = kind;
}

void SetupContext::PreferInternet()
{
    if (installSource != SourceSfx)
        SetSource(SourceInet);
}

std::string SetupContext::String(unsigned id, uint16_t lang)
{
    std::vector<char> buf(32768);
    buf[0] = 0;
    LoadString(id, buf.data(), (int)buf.size(), lang);
    buf.back() = 0;
    return std::string(buf.data());
}

// s begins with prefix; rest: what follows it.
static bool StartsWith(const std::string& s, const char* prefix, std::string* rest)
{
    if (!vpu::StartsWith(s, prefix))
        return false;
    *rest = s.substr(strlen(prefix));
    return true;
}

static std::string ExpandEnvironment(const std::string& path)
{
    std::vector<char> buf(32768);
    DWORD n = ExpandEnvironmentStringsA(path.c_str(), buf.data(), (DWORD)buf.size());
    if (n == 0 || n > buf.size())
        return path;
    return buf.data();
}

std::string SetupContext::ExpandPath(const std::string& path, const char* name)
{
    using vpu::JoinPath;
    std::string rest, out;
    const std::string admin = JoinPath(installFolder, "Setup\\admin");
    if (StartsWith(path, ".", &rest))
        out = JoinPath(fromServiceCopy ? JoinPath(installFolder, "Setup") : programFolder, rest);
    else if (StartsWith(path, "%ROPATH%", &rest))
        out = JoinPath(installFolder, rest);
    else if (StartsWith(path, "%RWPATH%", &rest))
        out = JoinPath(JoinPath(installFolder, "DATA"), rest);
    else if (StartsWith(path, "%TEMP%", &rest))
        out = JoinPath(stagingFolder, rest);
    else if (StartsWith(path, "%SETUPPATH%", &rest))
        out = JoinPath(JoinPath(installFolder, "Setup"), rest);
    else if (StartsWith(path, "%ADMINSRCPATH%", &rest))
        out = JoinPath(!adminSourceFolder.empty() ? adminSourceFolder
                       : installed && installSource != SourceSfx ? admin : programFolder,
                       rest);
    else if (StartsWith(path, "%ADMINPATH%", &rest))
        out = JoinPath(admin, rest);
    else if (StartsWith(path, "%QDXLOGPATH%", &rest))
        out = JoinPath(JoinPath(installFolder, "DATA\\LOG"), rest);
    else if (StartsWith(path, "%LANGPATH%", &rest))
        out = language == 0x0409 ? JoinPath(installFolder, "English") : installFolder;
    else
        out = ExpandEnvironment(path);
    out = vpu::StripTrailingBackslashes(out);
    return name ? JoinPath(out, name) : out;
}

}  // namespace orlin
