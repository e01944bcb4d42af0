// A package's content held whole, and files cut out of it.
#include "vpu/package_content.h"

#include "vpu/file_stream.h"
#include "vpu/full_package.h"

namespace vpu {

bool PackageContent::Load(const std::string& path)
{
    return LoadFullPackage(path, data_);
}

bool PackageContent::WriteSlice(const std::string& target, uint32_t offset, uint32_t size) const
{
    if ((uint64_t)offset + size > data_.size())
        return false;
    FileStream f;
    if (!f.Open(target, FileCreate))
        return false;
    uint32_t n = 0;
    bool ok = size == 0 || (f.Write(data_.data() + offset, size, &n) && n == size);
    if (!ok)
        f.SetDeleteOnClose(true);
    f.Close();
    return ok;
}

void PackageContent::Free()
{
    std::vector<uint8_t>().swap(data_);
}

}  // namespace vpu
