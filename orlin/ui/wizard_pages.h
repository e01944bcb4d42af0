#pragma once
// The wizard pages of the installer and the page sequence of a new installation.
#include <windows.h>

#include <functional>
#include <string>

#include "orlin/fs/install_folder.h"
#include "orlin/ui/wizard_facts.h"

namespace orlin {

class SetupContext;
class HttpClient;

enum WizardStart { StartWelcome = 0, StartReadMe = 1, StartLicence = 2, StartDestination = 3 };

INT_PTR ShowWelcome(SetupContext& ctx);
INT_PTR ShowReadMe(SetupContext& ctx);
INT_PTR ShowLicenceAgreement(SetupContext& ctx);
// folder in and out (at most 260 characters); the three strings are resource IDs.
INT_PTR ShowDestination(SetupContext& ctx, std::string& folder, unsigned label, unsigned browseTitle,
                        unsigned browsePrompt);
INT_PTR ShowInstallInformation(SetupContext& ctx, const WizardFacts& facts);
// heading, success and error texts may be null (chosen by operation).
INT_PTR ShowFinished(SetupContext& ctx, const std::string* heading, const std::string* success,
                     const std::string* error, bool openFolderButton);
// The maintenance page: the offered choices are the context's maintenanceChoices.
INT_PTR ShowSelection(SetupContext& ctx, const WizardFacts& facts);

// Welcome, read me, licence agreement, the proxy page (Internet source only) and the
// destination: the result code (1223 when cancelled). The proxy page works on the client.
uint32_t RunInstallWizard(SetupContext& ctx, int start, HttpClient& client);

// How the wizard treats an accepted destination folder.
enum DestinationVerdict { DestinationAccept = 0, DestinationRefuse = 1, DestinationDefault = 2, DestinationAsk = 3 };
// The folder is judged by the installer's one folder check (orlin/fs/install_folder.h):
// a root or Program Files itself gives way to the default folder, any other refused
// folder is refused, a folder with entries other than the default is asked about.
struct DestinationFacts {
    FolderRules rules;
    std::string defaultFolder;
    std::function<bool(const std::string&)> hasEntries;
};
DestinationVerdict CheckDestination(const std::string& folder, const DestinationFacts& facts);

}  // namespace orlin
