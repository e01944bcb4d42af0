// Install Aide as bound to the program at load time (by ordinal, see instaide.def).
#include <windows.h>

#include "instaide/instaide.h"
#include "pellow/handheld.h"

namespace pellow {

const InstallAide& BoundInstallAide()
{
    static const InstallAide aide = {IaUserCount, IaUserName, IaQueueFile, IaPrepareQueue};
    return aide;
}

}  // namespace pellow
