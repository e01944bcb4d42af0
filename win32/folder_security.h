#pragma once
// Whether the access list of a folder lets someone other than the trusted accounts change
// what it holds. The decision is taken on a security descriptor alone, so that it can be
// tested on descriptors built for the purpose; the reading of a folder's descriptor (by a
// handle that does not follow a link) is separate.
#include <windows.h>

#include <string>
#include <vector>

namespace win32 {

// The accounts whose rights never count against a folder: SYSTEM, the Administrators
// group, TrustedInstaller, the account this process runs as, and extra (text SIDs).
std::vector<std::string> TrustedAccounts(const std::vector<std::string>& extra);

// The text SID of the account this process runs as; empty when it cannot be read.
std::string ProcessAccount();

// How a folder is used: the one a privileged run works in (nobody else may write into
// it, rename it or change its rights, nor those of what it will hold), or one above it
// (nobody else may rename or delete what it holds, nor change its rights).
enum FolderRole { FolderWorkedIn, FolderAbove };

// Empty when nobody but the trusted accounts can change the folder in its role; else the
// first reason ("the owner S-1-5-21-... is not trusted", "S-1-5-11 may delete it" ...).
// CREATOR OWNER entries are not counted: they only give what a creator already could do.
std::string FolderSecurityFault(PSECURITY_DESCRIPTOR sd, FolderRole role, const std::vector<std::string>& trusted);

// Reads the folder's owner and access list through a handle opened without following a
// link and decides. Empty when it passes; else the reason (a folder that cannot be read
// fails).
std::string FolderFault(const std::string& path, FolderRole role, const std::vector<std::string>& trusted);

// The folder (FolderWorkedIn) and every folder above it up to the root of its drive
// (FolderAbove): the first one that fails, as "'path': reason"; empty when all pass.
std::string FolderChainFault(const std::string& folder, const std::vector<std::string>& trusted);

}  // namespace win32
