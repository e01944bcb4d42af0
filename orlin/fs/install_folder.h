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

class SetupContext;

// The rules as this machine names them (%WINDIR%, %PRGFILES%, the temporary folders and
// the run's staging folder).
FolderRules FolderRulesOf(SetupContext& ctx);

// The one form in which a folder is checked and then used: "/" as "\", "\\?\" and
// "\\.\" (and "\??\") turned into the drive or share path they name, the full path
// (GetFullPathName), the trailing dots and blanks of every name removed as Windows does,
// and the short names of the part that exists made long. Empty, with the reason in
// *fault, for a device or volume name or a path that has no such form.
std::string CanonicalFolder(const std::string& folder, std::string* fault);

// Why an install folder is refused, so that callers can treat some kinds apart (the
// wizard puts its default folder in place of a root or Program Files itself).
enum FolderFaultKind {
    FolderAllowed = 0,
    FolderMalformed,     // empty, relative, too long, a device, not a plain path
    FolderRoot,          // the root of a drive or share
    FolderMissingDrive,  // its drive or share does not exist
    FolderSystem,        // the Windows folder or inside it
    FolderProgramFiles,  // the Program Files folder itself
    FolderTemporary,     // a temporary folder or inside the staging folder
    FolderLink,          // a link or junction on the way
    FolderNetwork,       // a network share or a drive that maps one
};

struct FolderVerdict {
    FolderFaultKind kind = FolderAllowed;
    std::string fault;      // for the log; empty when allowed
    std::string canonical;  // CanonicalFolder of the folder; empty when it has none
};

// The one check of a folder to install into, to uninstall from or to accept on the
// wizard's destination page. The folder and the rules are compared in their canonical
// forms and in their final paths as the system gives them for a handle of the part that
// exists (ResolvedFolder), so every spelling and every other name of a refused folder (a
// drive letter made with SUBST or mapped onto it, an administrative share, the Unix drive
// under Wine) is refused. A network folder is refused for an installation.
FolderVerdict CheckFolder(const std::string& folder, const FolderRules& rules);

// Empty when the folder may be an install folder; otherwise why not, for the log:
// a relative or malformed path, a drive or share root, a root that does not exist, a
// folder of the rules, or a folder that is a link (CheckFolder's fault).
std::string InstallFolderFault(const std::string& folder, const FolderRules& rules);

// The first of root, the folders between root and folder, and folder itself that is a
// link or junction; empty when none is. A folder that is not below root is looked at
// by itself. Nothing is written or removed through what this names.
std::string FirstLinkOnTheWay(const std::string& root, const std::string& folder);

// The final path of the folder's longest existing part, as the system gives it for a
// handle of it, followed by the rest; a network folder as "\\server\share\...". The
// canonical form itself where the system has no such query (before Vista) or nothing
// of the path can be opened.
std::string ResolvedFolder(const std::string& canonical);

// Both name the same folder (compared in their canonical forms, letter case aside).
bool SameFolder(const std::string& a, const std::string& b);

// Empty when installFolder\Setup\setup.ini names the product (a [Groups] "Group" key
// with the component name, or a [Parts] value of one of its parts, "prg_" or "setup_"
// followed by the product code); otherwise why not.
std::string ProductFolderFault(const std::string& installFolder, const std::string& productCode);

}  // namespace orlin
