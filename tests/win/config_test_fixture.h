#pragma once
// Shared pieces of the settings and parts tests: a named scratch folder, small file
// helpers and a context wired like the program's composition root.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "orlin/config/setup_context_pda.h"
#include "orlin/net/http_client.h"
#include "orlin/net/network_state.h"
#include "orlin/net/server_list.h"
#include "orlin/packages/part_manager.h"
#include "orlin/packages/part_state.h"
#include "test_support.h"
#include "vpu/setup_log.h"

namespace cfgtest {

inline void RemoveTree(const std::string& dir) { RemoveScratchTree(dir); }

inline std::string MakeScratch(const char* tag)
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%sorlin_%s_%lu_%lu", tmp, tag, (unsigned long)GetCurrentProcessId(),
             (unsigned long)GetTickCount());
    RemoveTree(name);
    CreateDirectoryA(name, nullptr);
    return name;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline std::string ReadFile(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// The objects of a run, wired in the composition root's order, with the install,
// staging and program folders inside one scratch folder and a test OEM id, so the
// product key does not touch a real installation.
struct ConfigRun {
    explicit ConfigRun(const std::string& root, const char* oem = "CfgTestOem")
        : parts(log),
          network(&http, &servers),
          partState(parts),
          context(orlin::ContextStores{&log, &network, &partState})
    {
        parts.Bind(context, context.System());
        context.oemId = oem ? oem : "";
        context.installFolder = root + "\\inst";
        context.stagingFolder = root + "\\stage";
        context.programFolder = root + "\\prog";
        CreateDirectoryA(context.installFolder.c_str(), nullptr);
        CreateDirectoryA((context.installFolder + "\\Setup").c_str(), nullptr);
        CreateDirectoryA(context.stagingFolder.c_str(), nullptr);
        CreateDirectoryA(context.programFolder.c_str(), nullptr);
        log.Start();
    }
    std::string SetupIni() { return context.ExpandPath("%SETUPPATH%", "setup.ini"); }

    vpu::SetupLog log;
    orlin::HttpClient http;
    orlin::ServerList servers;
    orlin::PartManagerPDA parts;
    orlin::ClientNetworkState network;
    orlin::ManagerPartState partState;
    orlin::SetupContextPDA context;
};

}  // namespace cfgtest
