// Placeholder bodies of the base layer until the driver's vocabulary is built.
#include "orlin/config/setup_context.h"

namespace orlin {

SetupContext::SetupContext(const ContextServices& services) : services_(services) {}
SetupContext::~SetupContext() {}
void SetupContext::NormaliseLanguage() { language = 0x0409; }
std::string SetupContext::ExpandPath(const std::string& path, const char* name) { return name ? path + "\\" + name : path; }
void SetupContext::UpdateInstalledFlag() { installed = oldVersion >= 0; }
void SetupContext::SetOperation(uint32_t op) { operation = op; }
void SetupContext::SetSource(uint32_t kind) { installSource = kind; }
void SetupContext::PreferInternet() { if (installSource != SourceSfx) SetSource(SourceInet); }
std::string SetupContext::String(unsigned id, const char* fallback, uint16_t lang)
{
    char buf[4096];
    std::string out = fallback;
    buf[0] = 0;
    LoadString(id, buf, sizeof buf, lang);
    if (buf[0]) out = buf;
    return out;
}

}  // namespace orlin
