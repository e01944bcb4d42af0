// Placeholders of the file installer's two operations of the part manager; the file
// installer replaces this file with the real ones.
#include "orlin/packages/part_manager.h"

namespace orlin {

vpu::Result PartManagerPDA::SetExistingFilesBitmap()
{
    log_.Add(vpu::LogMinimal, vpu::LogFile, "SetExistingFilesBitmap: not available in this build");
    return vpu::kNotSupported;
}

vpu::Result PartManagerPDA::Extract()
{
    log_.Add(vpu::LogMinimal, vpu::LogPackage, "Extract: not available in this build");
    return vpu::kNotSupported;
}

}  // namespace orlin
