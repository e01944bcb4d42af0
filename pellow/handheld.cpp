#include "pellow/handheld.h"

namespace pellow {

namespace {

const int kNameSize = 260;

bool UserName(const InstallAide& aide, int index, std::string& name)
{
    char buf[kNameSize] = {};
    int size = kNameSize;
    if (aide.userName(index, buf, &size) <= 0) return false;
    buf[kNameSize - 1] = '\0';
    name = buf;
    return true;
}

}  // namespace

std::vector<std::string> ReadUserNames(const InstallAide& aide, int& count)
{
    std::vector<std::string> names;
    count = aide.userCount();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (UserName(aide, i, name)) names.push_back(name);
    }
    return names;
}

bool QueueForUser(const InstallAide& aide, int index, const std::string& file)
{
    std::string name;
    if (!UserName(aide, index, name)) return false;
    aide.prepareQueue(name.c_str(), kHandheldFileName);
    return aide.queueFile(name.c_str(), file.c_str()) == 0;
}

bool QueueHandheldFiles(const InstallAide& aide, bool allUsers, int userToSync, const std::string& file)
{
    if (!allUsers) return QueueForUser(aide, userToSync, file);
    int count = aide.userCount();
    bool ok = count >= 1;
    for (int i = 0; i < count; ++i) ok = QueueForUser(aide, i, file) && ok;
    return ok;
}

}  // namespace pellow
