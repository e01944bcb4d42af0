// A server definition file read through the system's profile rules, then the entries
// the installer keeps: every entry has a url and a name within the value limit, and no
// more entries come out than the file has groups, whatever count it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/profile_rules.h"
#include "vpu/server_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzzing::ProfileRules profile(text);
    vpu::ServerDefinition d;
    vpu::ReadServerDefinition(profile, "av_pda_palm", d);
    if (d.servers.size() > profile.GroupNames().size())
        abort();
    for (const vpu::ServerRecord& r : d.servers) {
        if (r.url.empty() || r.name.empty() || r.url.size() > 259 || r.name.size() > 259)
            abort();
    }
    return 0;
}
