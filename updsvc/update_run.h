#pragma once
// One update run of the service: the same operations the setup-interface library runs
// for an update ('/downloadpkgs', then '/refresh /overwrite' when new packages came), each
// from a checked copy of the Setup folder's installer, with the OEM id of setup.ini and
// nothing from the request; a new installer build or library waiting in the Setup folder
// is checked the same way before it replaces anything.
#include <windows.h>

#include <cstdint>
#include <string>

#include "installed/program_log.h"
#include "vpu/update_service_records.h"

namespace updsvc {

// The folder of the running program: the service's own folder, which holds its log.
std::string SelfFolder();

// The Setup folder the service was registered for (its key's parameters, which only
// administrators may write); empty when there is none.
std::string RegisteredSetupFolder();

// What the service knows of the installation, read from its registration and the
// product's HKLM key.
struct Installation {
    std::string productFolder;  // Corvane4ProgramFolder
    std::string setupFolder;    // <Corvane4ProgramFolder>\Setup
    std::string installedBy;    // the account that registered the service
    int32_t setupVersion = -1;
};

// False (logged) when the product's key has no install folder or names another one than
// the service was registered for.
bool ReadInstallation(Installation& out, installed::ProgramLog& log);

// The checks of every request before anything runs: the product folder and every folder
// above it, the Setup folder and the service's own folder give nobody but the system and
// the administrators a way to rename, replace or write into them, and neither the product
// folder nor the Setup folder is a link or resolves elsewhere. Empty when they pass; else
// the reason, for the log. A folder that fails is refused, never repaired here.
std::string InstallationFolderFault(const Installation& inst);

// The third field of a program's file version (1.0.<build>.0), -1 when it has none.
int32_t ProgramBuild(const std::string& path);

// A program's bytes pass when they carry our signature block, valid under the product's
// key. why: the reason for the log when they do not.
bool ProgramSignaturePasses(const std::string& bytes, const char*& why);

// The Setup folder's waiting setup.ovr put in place of orlin.exe when it carries our
// signature and a build not below the installed SetupVersion, checked before anything is
// replaced; false (logged) when refused or not put in place.
bool TakeOverWaitingInstaller(const Installation& installation, installed::ProgramLog& log);

// How long the end of a run's job may take before the run is reported without it.
const DWORD kJobEndWaitMs = 30000;

// Runs program (commandLine; in folder) inside a job that ends it and whatever it starts
// when the job closes: started suspended with nothing inherited, askersSettings in its
// environment, ended with its job when it passes limitMs (logged). True with exitCode when
// it ended by itself; false with reason (vpu::ReasonStart or vpu::ReasonTimeLimit) else.
bool RunInJob(const std::string& program, const std::string& commandLine, const std::string& folder,
              const std::string& askersSettings, DWORD limitMs, installed::ProgramLog& log, uint32_t& exitCode,
              uint32_t& reason);

class UpdateRun {
public:
    // The time limit of one installer run; its end is logged and the run's job ended.
    static const DWORD kTimeLimitMs = 15 * 60 * 1000;

    // askersSettings: the Internet settings of the user who asked (vpu::FormatAskersSettings),
    // handed to every installer run in its environment; empty for none.
    UpdateRun(const Installation& installation, installed::ProgramLog& log, const std::string& askersSettings)
        : inst_(installation), log_(log), askers_(askersSettings)
    {
    }

    vpu::ServiceReply Run();

private:
    // One operation with its hand-overs; false when refused (reply set).
    bool Operation(const char* operation, uint32_t& code, vpu::ServiceReply& reply);
    // One start of the checked copy; false when refused or the run did not end (reply set).
    bool RunCopy(const std::string& parameters, uint32_t& code, vpu::ServiceReply& reply);
    // The waiting setup.ovr in place of orlin.exe, when it passes the checks.
    bool TakeOverWaitingInstaller(vpu::ServiceReply& reply);
    void ReplaceWaitingLibrary();
    bool WaitingCopyPasses(const std::string& path, const char* what);

    Installation inst_;
    installed::ProgramLog& log_;
    std::string oem_;
    std::string askers_;
};

// The facts of a run under the product's HKLM key, for trays in every session.
void PublishResult(const vpu::ServiceReply& reply, uint32_t verb, DWORD clientProcess, installed::ProgramLog& log);
// The published facts of the last run; false (reply untouched) when there are none.
bool ReadPublishedResult(vpu::ServiceReply& reply);

}  // namespace updsvc
