#pragma once
// Facts that the pages need from the update engine, handed in by the setup process.
// Every member may be empty: a page then shows what it can without it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlin {

struct PartUpdateLine {
    std::string name;
    int32_t installed = -1;  // build, -1 unknown
    int32_t latest = -1;
    std::string installedText, latestText;  // version texts
};

struct WizardFacts {
    // DownloadSize(7): bytes to download plus bytes to install.
    std::function<uint64_t()> requiredBytes;
    // Free bytes of the disk that holds the path; 2,147,483,648 when unreadable.
    std::function<uint64_t(const std::string& path)> freeDiskSpace;
    // The modification time of the downloaded product definition (0 or -1 unknown).
    std::function<int64_t()> definitionTime;
    // The parts with their installed and latest builds (update text, information page).
    std::function<std::vector<PartUpdateLine>()> parts;
    // The update check of the selection page when the installer runs from its package.
    std::function<void()> checkForUpdate;
};


}  // namespace orlin
