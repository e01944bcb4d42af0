#pragma once
// The folder the update service runs the installer's copy from: "Setup\Update\Run", made
// anew for each run with a security descriptor for SYSTEM and Administrators only, and
// held open without delete sharing so that it cannot be renamed or replaced while the
// copy runs. Its parent "Setup\Update" is the service's own and stays.
#include <windows.h>

#include <string>

#include "installed/program_log.h"
#include "win32/file.h"

namespace updsvc {

class RunFolder {
public:
    RunFolder(const std::string& setupFolder, installed::ProgramLog& log);
    ~RunFolder() { Remove(); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Makes the folder and checks it: neither it nor its parent is a link or junction or
    // resolves to another path, and it is empty. Every refusal is logged. False when refused.
    bool Make();

    // The path of a file in the folder.
    std::string Path(const char* name) const;

    // Holds a copy of source in the folder: written, then opened again for reading with
    // read sharing only, so that nobody can write, rename or delete it until Remove.
    // The bytes read through that handle are the ones checked. False (logged) on failure.
    bool HoldCopy(const std::string& source, const char* name, std::string& bytes);

    // Makes the run's private temporary folder "Temp" inside the folder, with the same
    // protected access list: the installer's TEMP and TMP, so that what it stages and
    // extracts lives where no user can plant or swap anything. False (logged) on failure.
    bool MakeTemp();
    const std::string& TempPath() const { return temp_; }

    // Closes the copy, deletes it, the private temporary folder (by handle, never
    // through a link) and the folder. Safe to call more than once.
    void Remove();

private:
    bool CheckFolder(const std::string& path, HANDLE folder, const char* what);
    bool ClearLeftover();

    std::string parent_, path_, copy_, temp_;
    installed::ProgramLog& log_;
    win32::Handle folder_;
    win32::File held_;
};

}  // namespace updsvc
