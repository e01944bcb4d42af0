#pragma once
// Handing the new handheld program file to Install Aide, which queues it for a handheld
// user's next HotSync. Users are known to Install Aide by their 0-based index.
#include <windows.h>

#include <string>
#include <vector>

namespace pellow {

// Install Aide's four operations (ordinals 101, 102, 103, 106).
struct InstallAide {
    int(WINAPI* userCount)();
    int(WINAPI* userName)(int index, char* name, int* size);
    int(WINAPI* queueFile)(const char* user, const char* path);
    int(WINAPI* prepareQueue)(const char* user, const char* fileName);
};

// The library bound to the program at load time.
const InstallAide& BoundInstallAide();

const char kHandheldFileName[] = "corvane.prc";

// The user names in Install Aide's order; a user whose name request fails is left out.
// count gets Install Aide's user count (below 1: no users).
std::vector<std::string> ReadUserNames(const InstallAide& aide, int& count);

// Queues file (the full path of "corvane.prc") for the user at index.
bool QueueForUser(const InstallAide& aide, int index, const std::string& file);

// All users: every index in order, each tried even when an earlier one failed; success
// only when every user got the file, and no users is a failure. Otherwise the one user.
bool QueueHandheldFiles(const InstallAide& aide, bool allUsers, int userToSync, const std::string& file);

}  // namespace pellow
