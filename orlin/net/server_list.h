#pragma once
// List of download servers, read from signed definition files ("servers.def") of up to
// three kinds. Chooses one available server at random, remembers it as the current one,
// drops it when it fails and builds the download address of a file on it.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vpu/result_codes.h"
#include "vpu/setup_log.h"

namespace orlin {

// Definition kinds.
enum DefinitionKind { KindNone = 0, KindMain = 1, KindMirror = 2, KindSfx = 3 };

const char* DefinitionKindName(int kind);  // "main", "mirror", "sfx" or "???"

struct ServerEntry {
    std::string url;    // "http://" or "https://" address, local or network folder, or "file://" address
    std::string name;   // key of the entry within its kind
    std::string stats;  // where the statistics report is posted; empty: no report
    bool available = true;
};

class ServerList {
public:
    ServerList();
    explicit ServerList(vpu::SetupLog* log);

    void SetLog(vpu::SetupLog* log) { log_ = log; }
    // Where the checked copies of signed definition files are written ("%TEMP%" of the
    // run); the system's temporary folder when not set.
    void SetTempFolder(const std::string& folder) { tempFolder_ = folder; }
    // Pseudo-random source (0 to 32767); rand() unless a test gives its own.
    void SetRandom(std::function<int()> random) { random_ = std::move(random); }

    // Comma-separated kind names, case-insensitive, not trimmed; main when none matches.
    void SetPriorities(const std::string& order);
    void SetFirstMirror(const std::string& url) { firstMirror_ = url; }
    const std::string& Priorities() const { return prioritiesText_; }
    const std::vector<int>& PriorityKinds() const { return priorities_; }
    const std::string& FirstMirror() const { return firstMirror_; }

    // Sets (or with an empty path clears) the definition file of a kind.
    void SetDefinitionFile(int kind, const std::string& path);
    // Stores the entry under its name, replacing one of the same name.
    void AddServer(int kind, const ServerEntry& entry);
    // Loads the definition files of the kinds in the priority list.
    void Load(const std::string& productCode);
    bool SelectCurrent(int kind, bool ignoreMaintenance);
    bool SelectByPriority(bool ignoreMaintenance);
    void InvalidateCurrent();
    // Current server's url, "/", remotePath (a "/" ending the url is not doubled); empty
    // without a current server.
    std::string BuildUrl(const std::string& remotePath) const;
    bool HasCurrent() const { return currentKind_ != KindNone && !currentName_.empty(); }
    // The current server; an empty entry when there is none.
    ServerEntry CurrentServer() const;
    int CurrentKind() const { return currentKind_; }
    const std::string& CurrentName() const { return currentName_; }
    // Servers held in the kinds of the priority list.
    int ServerCount() const;
    vpu::Result LastError() const { return lastError_; }

    // What a kind holds (tests and diagnostics).
    const std::map<std::string, ServerEntry>* Servers(int kind) const;
    bool InMaintenance(int kind) const;

private:
    struct KindRecord {
        std::string definitionFile;
        bool maintenance = false;
        std::map<std::string, ServerEntry> servers;
    };

    KindRecord& Kind(int kind) { return kinds_[kind]; }
    void Log(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // Checks a signed definition file and writes the part its signature covers to a copy
    // in the temporary folder, to be read in its place; empty when it does not pass.
    std::string CheckedCopy(int kind, const std::string& path, int signatureKind);
    // Reads one definition file into the kind; returns the "maintenance" value.
    int ReadDefinition(int kind, const std::string& path, const std::string& productCode);
    void AddMirrorPseudoDefinition();

    vpu::SetupLog* log_ = nullptr;
    std::function<int()> random_;
    std::vector<int> priorities_;
    std::string prioritiesText_;
    std::string firstMirror_;
    std::string tempFolder_;
    std::map<int, KindRecord> kinds_;
    int currentKind_ = KindNone;
    std::string currentName_;
    vpu::Result lastError_ = 0;
};

}  // namespace orlin
