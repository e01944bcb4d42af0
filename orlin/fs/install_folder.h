#pragma once
// Which folders may hold the product: the checks an install folder passes before
// anything is written to it, and the check that a folder to uninstall holds the product.
#include <string>

namespace orlin {

// The folders no installation may use.
struct FolderRules {
    std::string windowsFolder;       // the folder and everything inside it
    std::string programFilesFolder;  // the folder itself
    std::string systemTempFolder;    // the folder itself
    std::string userTempFolder;      // the folder itself
    std::string stagingFolder;       // the folder and everything inside it
};

// Empty when the folder may be an install folder; otherwise why not, for the log:
// a relative or malformed path, a drive or share root, a root that does not exist, a
// folder of the rules, or a folder that is a link.
std::string InstallFolderFault(const std::string& folder, const FolderRules& rules);

// Empty when installFolder\Setup\setup.ini names the product (a [Groups] "Group" key
// with the component name, or a [Parts] value of one of its parts, "prg_" or "setup_"
// followed by the product code); otherwise why not.
std::string ProductFolderFault(const std::string& installFolder, const std::string& productCode);

}  // namespace orlin
