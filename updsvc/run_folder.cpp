#include "updsvc/run_folder.h"

#include <vector>

#include "installed/update_service.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "win32/find_file.h"
#include "win32/held_folder.h"
#include "win32/last_error.h"
#include "win32/same_text.h"
#include "win32/security.h"

namespace updsvc {


namespace {

const char kTempName[] = "Temp";

HANDLE OpenFolder(const std::string& path, DWORD share)
{
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool MakeProtectedFolder(const std::string& path)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, win32::SecurityFromText(installed::kUpdateServiceFolderSddl), FALSE};
    if (!sa.lpSecurityDescriptor)
        return false;
    BOOL ok = CreateDirectoryA(path.c_str(), &sa);
    DWORD e = GetLastError();
    LocalFree(sa.lpSecurityDescriptor);
    SetLastError(e);
    return ok != FALSE;
}

}  // namespace

RunFolder::RunFolder(const std::string& setupFolder, installed::ProgramLog& log)
    : parent_(vpu::JoinPath(setupFolder, vpu::kUpdateServiceFolder)),
      path_(vpu::JoinPath(parent_, vpu::kUpdateServiceRunFolder)),
      log_(log)
{
}

std::string RunFolder::Path(const char* name) const { return vpu::JoinPath(path_, name); }

bool RunFolder::CheckFolder(const std::string& path, HANDLE folder, const char* what)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info)) {
        log_.Add("ERROR:RunFolder, cannot read %s '%s': %lu", what, path.c_str(), (unsigned long)win32::LastError());
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        log_.Add("ERROR:RunFolder, %s '%s' is a link or junction; refused", what, path.c_str());
        return false;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        log_.Add("ERROR:RunFolder, %s '%s' is not a folder; refused", what, path.c_str());
        return false;
    }
    bool known = false;
    const std::string final = win32::FinalPathOf(folder, known);
    // The key may name the folder in its short form: the long form is what it resolves to.
    char longForm[MAX_PATH * 2];
    DWORD n = GetLongPathNameA(path.c_str(), longForm, sizeof longForm);
    const std::string expected = n > 0 && n < sizeof longForm ? std::string(longForm, n) : path;
    if (known && !win32::SameText(final, expected)) {
        log_.Add("ERROR:RunFolder, %s '%s' resolves to '%s'; refused", what, path.c_str(), final.c_str());
        return false;
    }
    return true;
}

// A run that was cut off (the machine went down) may have left its copy; anything else in
// the folder was put there by someone else and refuses the run.
bool RunFolder::ClearLeftover()
{
    const DWORD attributes = GetFileAttributesA(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (win32::IsLink(attributes)) {
        log_.Add("ERROR:RunFolder, the run folder '%s' is a link or junction; refused", path_.c_str());
        return false;
    }
    bool foreign = false;
    win32::ForEachEntry(vpu::JoinPath(path_, "*"), [&](const WIN32_FIND_DATAA& fd) {
        if (!win32::IsFolder(fd) && !win32::IsLink(fd.dwFileAttributes) && win32::SameText(fd.cFileName, vpu::kInstallerFile) &&
            DeleteFileA(vpu::JoinPath(path_, fd.cFileName).c_str()))
            return true;
        // The private temporary folder of a run cut off; only the service makes it here.
        if (win32::SameText(fd.cFileName, kTempName) && win32::RemoveTreeByHandle(vpu::JoinPath(path_, fd.cFileName)) == 0)
            return true;
        log_.Add("ERROR:RunFolder, the run folder '%s' is not empty: '%s' found; refused", path_.c_str(), fd.cFileName);
        foreign = true;
        return false;
    });
    if (foreign)
        return false;
    if (!RemoveDirectoryA(path_.c_str())) {
        log_.Add("ERROR:RunFolder, cannot remove the old run folder '%s': %lu", path_.c_str(),
                 (unsigned long)win32::LastError());
        return false;
    }
    return true;
}

bool RunFolder::Make()
{
    const DWORD parentAttributes = GetFileAttributesA(parent_.c_str());
    if (parentAttributes == INVALID_FILE_ATTRIBUTES && !MakeProtectedFolder(parent_)) {
        log_.Add("ERROR:RunFolder, cannot make '%s': %lu", parent_.c_str(), (unsigned long)win32::LastError());
        return false;
    }
    win32::Handle parent(OpenFolder(parent_, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!parent.IsOpen()) {
        log_.Add("ERROR:RunFolder, cannot open '%s': %lu", parent_.c_str(), (unsigned long)win32::LastError());
        return false;
    }
    if (!CheckFolder(parent_, parent.Get(), "the parent of the run folder") || !ClearLeftover())
        return false;
    if (!MakeProtectedFolder(path_)) {
        log_.Add("ERROR:RunFolder, cannot make the run folder '%s': %lu", path_.c_str(),
                 (unsigned long)win32::LastError());
        return false;
    }
    // Held without delete sharing: the folder cannot be renamed or removed under the run.
    folder_.Attach(OpenFolder(path_, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!folder_.IsOpen()) {
        log_.Add("ERROR:RunFolder, cannot open the run folder '%s': %lu", path_.c_str(),
                 (unsigned long)win32::LastError());
        return false;
    }
    if (!CheckFolder(path_, folder_.Get(), "the run folder"))
        return false;
    bool empty = true;
    win32::ForEachEntry(vpu::JoinPath(path_, "*"), [&](const WIN32_FIND_DATAA& fd) {
        log_.Add("ERROR:RunFolder, the run folder '%s' is not empty: '%s' found; refused", path_.c_str(), fd.cFileName);
        empty = false;
        return false;
    });
    if (!empty)
        return false;
    log_.Add("RunFolder: '%s' made for SYSTEM and Administrators only, empty, no link", path_.c_str());
    return true;
}

bool RunFolder::HoldCopy(const std::string& source, const char* name, std::string& bytes)
{
    bytes.clear();
    copy_ = Path(name);
    std::vector<char> data;
    {
        win32::File in;
        uint64_t size = 0;
        if (!in.Open(source, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT) ||
            !in.Size(size) || size > 64u * 1024 * 1024) {
            log_.Add("ERROR:HoldCopy, cannot read '%s': %lu", source.c_str(), (unsigned long)win32::LastError());
            return false;
        }
        data.resize((size_t)size);
        DWORD done = 0;
        if (size && (!in.Read(data.data(), (DWORD)size, done) || done != size)) {
            log_.Add("ERROR:HoldCopy, cannot read '%s': %lu", source.c_str(), (unsigned long)win32::LastError());
            return false;
        }
    }
    {
        win32::File out;
        if (!out.Open(copy_, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL) ||
            !out.WriteAll(data.data(), data.size()) || !FlushFileBuffers(out.Get())) {
            log_.Add("ERROR:HoldCopy, cannot write '%s': %lu", copy_.c_str(), (unsigned long)win32::LastError());
            return false;
        }
    }
    // Read sharing only: the program can be started from it, nobody can change it.
    uint64_t size = 0;
    if (!held_.Open(copy_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT) ||
        !held_.Size(size) || size > 64u * 1024 * 1024) {
        log_.Add("ERROR:HoldCopy, cannot hold '%s': %lu", copy_.c_str(), (unsigned long)win32::LastError());
        return false;
    }
    bytes.resize((size_t)size);
    DWORD done = 0;
    if (size && (!held_.Read(&bytes[0], (DWORD)size, done) || done != size)) {
        log_.Add("ERROR:HoldCopy, cannot read back '%s': %lu", copy_.c_str(), (unsigned long)win32::LastError());
        bytes.clear();
        return false;
    }
    log_.Add("HoldCopy: '%s' copied to '%s' (%lu bytes), held with read sharing only", source.c_str(), copy_.c_str(),
             (unsigned long)size);
    return true;
}

bool RunFolder::MakeTemp()
{
    const std::string temp = Path(kTempName);
    win32::HeldFolder check;
    std::string why;
    if (!MakeProtectedFolder(temp) || !check.Open(temp, why)) {
        log_.Add("ERROR:RunFolder, cannot make the run's temporary folder '%s': %s", temp.c_str(),
                 why.empty() ? std::to_string(win32::LastError()).c_str() : why.c_str());
        return false;
    }
    temp_ = temp;
    log_.Add("RunFolder: the run's TEMP and TMP are '%s', made for SYSTEM and Administrators only", temp_.c_str());
    return true;
}

void RunFolder::Remove()
{
    held_.Close();
    if (!copy_.empty()) {
        DeleteFileA(copy_.c_str());
        copy_.clear();
    }
    if (!temp_.empty()) {
        if (uint32_t rc = win32::RemoveTreeByHandle(temp_))
            log_.Add("ERROR:RunFolder, cannot remove '%s': %lu", temp_.c_str(), (unsigned long)rc);
        temp_.clear();
    }
    if (folder_.IsOpen()) {
        folder_.Close();
        if (!RemoveDirectoryA(path_.c_str()))
            log_.Add("ERROR:RunFolder, cannot remove '%s': %lu", path_.c_str(), (unsigned long)win32::LastError());
    }
}

}  // namespace updsvc
