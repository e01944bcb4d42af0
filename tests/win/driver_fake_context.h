#pragma once
// A setup context for the driver's unit tests: strings from a table instead of the
// program's resources, and nothing read from or written to the system.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "orlin/config/setup_context.h"
#include "test_support.h"

class FakeContext : public orlin::SetupContext {
public:
    explicit FakeContext(vpu::SetupLog* log) : orlin::SetupContext(Stores(log)) {}

    static orlin::ContextStores Stores(vpu::SetupLog* log)
    {
        orlin::ContextStores s;
        s.log = log;
        return s;
    }

    // (language, id) -> text; language 0 is the run's language.
    std::map<std::pair<uint16_t, unsigned>, std::string> strings;
    int normaliseCalls = 0;
    uint16_t languageBeforeNormalise = 0;

    void NormaliseLanguage() override
    {
        normaliseCalls++;
        languageBeforeNormalise = language;
        orlin::SetupContext::NormaliseLanguage();
    }
    void ReadOldVersion() override {}
    int LoadString(unsigned id, char* buffer, int size, uint16_t lang) override
    {
        uint16_t l = lang ? lang : language;
        auto it = strings.find(std::make_pair(l, id));
        if (it != strings.end() && size > 0) {
            strncpy(buffer, it->second.c_str(), (size_t)size - 1);
            buffer[size - 1] = 0;
        }
        return 1;
    }
    void LoadSettings() override {}
    void SaveSettings() override {}
    void SaveRegistryValues() override {}
    void SaveSetupIni() override {}
    void WritePackageList() override {}
    void AppendAdminCommandLine() override { commandLine += " "; }
    void ReadAdminIni() override {}
};

