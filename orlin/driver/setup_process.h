#pragma once
// The setup process: the generic order of an operation's steps, the Windows installer's
// steps and this edition's own. The driver holds one object of the final layer and
// calls Do once per run.
#include <cstdint>
#include <string>
#include <vector>

#include "orlin/ui/wizard_facts.h"
#include "vpu/bit_set.h"
#include "vpu/result_codes.h"
#include "win32/handle.h"

namespace orlin {

class Downloader;
class FileOps;
class PartManager;
class ProgressReporter;
class SetupContextWin32;

// What the process works with, built before it by the composition root.
struct ProcessServices {
    SetupContextWin32* context = nullptr;
    PartManager* parts = nullptr;
    Downloader* downloader = nullptr;
    FileOps* files = nullptr;
    ProgressReporter* progress = nullptr;
};

class SetupContext;

// The first of the product's folders, or a folder on the way to it from the install
// folder, that is a link or junction or resolves elsewhere, with why; empty when none.
std::string LinkInProductFolders(SetupContext& ctx, std::string& why);

class SetupProcess {
public:
    explicit SetupProcess(const ProcessServices& services) : s_(services) {}
    virtual ~SetupProcess() {}

    // Virtual operations in the order of their slots.
    virtual vpu::Result InstallPrepare() = 0;
    virtual vpu::Result UninstallPrepare() = 0;
    virtual vpu::Result InstallPerform() = 0;
    virtual vpu::Result UninstallPerform() = 0;
    virtual vpu::Result InstallVerify() = 0;
    virtual vpu::Result UninstallVerify() = 0;
    virtual vpu::Result InstallFinish() = 0;
    virtual vpu::Result UninstallFinish() = 0;
    virtual vpu::Result InstallAfter() = 0;
    virtual vpu::Result UninstallAfter() = 0;
    virtual vpu::Result InstallPackages() = 0;
    virtual vpu::Result InstallPartFiles() = 0;
    virtual vpu::Result Install();
    virtual vpu::Result Uninstall();
    virtual vpu::Result Do(uint32_t operation);
    virtual uint32_t PlanDownloadSize(uint32_t what, const vpu::BitSet& parts, const vpu::BitSet& components);
    virtual uint32_t OwnDownloadSize(uint32_t what);
    virtual vpu::Result InstallRegistryStep() = 0;
    virtual vpu::Result RemoveRegistryKeys() = 0;
    virtual vpu::Result WriteProductRegistry() = 0;
    virtual vpu::Result RemoveAutostart() = 0;
    virtual vpu::Result UpdateFinishStep() = 0;
    virtual vpu::Result RegisterFiles() = 0;
    virtual vpu::Result UnregisterFiles() = 0;
    virtual vpu::Result WriteUninstallEntry() = 0;
    // Takes back what a first installation that failed or was cancelled put on the machine.
    virtual vpu::Result RollBackInstall() { return 0; }

    // PreparePackages (fetch, take latest) with the retry over servers and the proxy
    // question in the Gui mode.
    vpu::Result PreparePackagesOnline();
    // 0, or the run's folder is refused (logged, the context marks it): a folder no
    // installation may use, or for an uninstall one that does not hold the product.
    vpu::Result CheckInstallFolder();
    vpu::Result CheckUninstallFolder();

protected:
    // What the pages show of the plan and the disk.
    WizardFacts Facts();
    ProcessServices s_;
};

class SetupProcessWin32 : public SetupProcess {
public:
    explicit SetupProcessWin32(const ProcessServices& services) : SetupProcess(services) {}
    vpu::Result InstallPrepare() override;
    vpu::Result UninstallPrepare() override { return 0; }
    vpu::Result InstallPerform() override;
    vpu::Result UninstallPerform() override;
    vpu::Result InstallVerify() override { return 0; }
    vpu::Result UninstallVerify() override { return 0; }
    vpu::Result InstallFinish() override;
    // The Windows layer's finish (progress closed, finished page), never the edition's,
    // which would write the autostart value again after an uninstall.
    vpu::Result UninstallFinish() override { return SetupProcessWin32::InstallFinish(); }
    vpu::Result InstallAfter() override { return 0; }
    vpu::Result UninstallAfter() override { return 0; }
    vpu::Result Do(uint32_t operation) override;
    vpu::Result InstallRegistryStep() override { return 0; }
    vpu::Result RemoveRegistryKeys() override { return 0; }
    vpu::Result WriteProductRegistry() override { return 0; }
    vpu::Result RemoveAutostart() override { return 0; }
    vpu::Result UpdateFinishStep() override { return 0; }
    vpu::Result RegisterFiles() override;
    vpu::Result UnregisterFiles() override;
    vpu::Result WriteUninstallEntry() override;
};

// The handheld edition.
class SetupProcessPDA : public SetupProcessWin32 {
public:
    explicit SetupProcessPDA(const ProcessServices& services) : SetupProcessWin32(services) {}
    vpu::Result Do(uint32_t operation) override;
    vpu::Result InstallPrepare() override;
    vpu::Result InstallPerform() override;
    vpu::Result InstallFinish() override;
    vpu::Result InstallAfter() override;
    vpu::Result UninstallPerform() override;
    vpu::Result InstallPackages() override;
    vpu::Result InstallPartFiles() override;
    vpu::Result InstallRegistryStep() override;
    vpu::Result WriteProductRegistry() override;
    vpu::Result RemoveRegistryKeys() override;
    vpu::Result RemoveAutostart() override;
    vpu::Result UpdateFinishStep() override { return 0; }
    vpu::Result RollBackInstall() override;

    // The maintenance page loop: true when the user chose an operation.
    bool MaintenanceLoop();

private:
    vpu::Result UpdateInstallPackages();
    vpu::Result CreateShortcuts();
    // Lets every user change the tray updater's settings file (installation and update).
    void ShareTraySettings();
    // The product's files, folders and Start-menu links: what an uninstall removes; the
    // folders named in keptFolders lose their files and stay.
    void RemoveProductFiles(const std::vector<std::string>* keptFolders = nullptr);
    // Which of the product's folders exist before an installation writes into them.
    void NoteFoldersBefore();
    std::vector<std::string> foldersBefore_;
    bool foldersNoted_ = false;
    bool outcomeNotReported_ = true;
    // The part files are installed and registered (undone by a roll-back).
    bool partFilesInstalled_ = false;
    // The trays' quit request, held until the run ends.
    win32::Handle trayQuit_;
    // The program files of this installation are in place; the traces that start the
    // product (autostart value, the tray updater) are left only then.
    bool programInstalled_ = false;
};

}  // namespace orlin
