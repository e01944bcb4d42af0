// Files an administrator deploys beside admin.ini: "Tasks.xml" for the program folder
// and "qdxResp.dat" for the data folder.
#include <windows.h>

#include "orlin/config/operations.h"
#include "orlin/config/setup_context.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/file_util.h"
#include "orlin/packages/part_manager.h"
#include "win32/last_error.h"

namespace orlin {

vpu::Result PartManager::CopyAdminFiles()
{
    int64_t size = 0;
    if (!FileSize(context_->ExpandPath("%ADMINSRCPATH%", "admin.ini"), size) || size <= 0)
        return 0;
    const char* source = context_->operation == OpInstall ? "%ADMINSRCPATH%" : ".";
    const std::string tasks = context_->ExpandPath(source, "Tasks.xml");
    const std::string tasksTarget = context_->ExpandPath("%ROPATH%", "Tasks.xml");
    if (!CopyFileA(tasks.c_str(), tasksTarget.c_str(), FALSE))
        log_.AddFormat(vpu::LogVerbose, vpu::LogFile, "Copy admin file: %s->%s, result: 0x%08X", tasks.c_str(),
                       tasksTarget.c_str(), (unsigned)win32::LastError());
    if (partSelection.Test(PartProgram)) {
        const std::string staged = context_->ExpandPath("%RWPATH%", "qdxResp1.dat");
        CopyFileA(context_->ExpandPath(source, "qdxResp.dat").c_str(), staged.c_str(), FALSE);
        files_->filRenameOnReboot(staged, context_->ExpandPath("%RWPATH%", "qdxResp.dat"), true, false, true);
    }
    return 0;
}

}  // namespace orlin
