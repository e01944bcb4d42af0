#include "orlin/driver/product_files.h"

#include <cctype>

#include "orlin/config/profile_file.h"
#include "orlin/config/setup_context.h"
#include "orlin/packages/package_tables.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"

namespace orlin {

static std::string Key(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// A name and the forms the writers give it while they write (vpu/product_files.h).
static void Own(OwnedFolder& folder, const std::string& name)
{
    for (const char* suffix : vpu::kWritingSuffixes) folder.patterns.push_back(name + suffix);
}

std::vector<OwnedFolder> ProductFolders(SetupContext& ctx)
{
    OwnedFolder admin{ctx.ExpandPath("%ADMINPATH%"), {}};
    for (const char* name : {"admin.ini", "Tasks.xml", "qdxResp.dat"}) Own(admin, name);

    OwnedFolder setup{ctx.ExpandPath("%SETUPPATH%"), {}};
    for (int p = 0; p < kPackageCount; p++) Own(setup, std::string(kPackageTable[p].name) + "-*.vpu");
    for (const vpu::WrittenFile& f : vpu::kSetupFolderFiles) {
        Own(setup, f.pattern);
        if (f.extra) Own(setup, std::string(f.pattern) + f.extra);
    }
    // The debug log under the name setup.ini gives it (a plain name in this folder).
    const std::string debugLog = ProfileFile(ctx.ExpandPath("%SETUPPATH%", vpu::kSetupIniFile)).Text("BufferLog", "FileName");
    if (!debugLog.empty() && debugLog.find_first_of("\\/:*?") == std::string::npos) Own(setup, debugLog);

    OwnedFolder data{ctx.ExpandPath("%RWPATH%"), {}};
    for (const char* name : {"config.ini", "qdxResp.dat", "qdxResp1.dat"}) Own(data, name);
    OwnedFolder program{ctx.ExpandPath("%ROPATH%"), {}};
    Own(program, "Tasks.xml");

    // The file table's files, each in the folder its macro names.
    std::vector<OwnedFolder> others;
    for (int f = 0; f < kFileCount; f++) {
        const std::string folder = Key(ctx.ExpandPath(kFileTable[f].folder));
        OwnedFolder* target = nullptr;
        for (OwnedFolder* o : {&setup, &data, &program})
            if (Key(o->path) == folder) target = o;
        for (OwnedFolder& o : others)
            if (Key(o.path) == folder) target = &o;
        if (!target) {
            others.push_back(OwnedFolder{ctx.ExpandPath(kFileTable[f].folder), {}});
            target = &others.back();
        }
        Own(*target, kFileTable[f].name);
    }

    // The update service's run folder and its parent (empty once a run has ended).
    const std::string update = vpu::JoinPath(ctx.ExpandPath("%SETUPPATH%"), vpu::kUpdateServiceFolder);
    OwnedFolder run{vpu::JoinPath(update, vpu::kUpdateServiceRunFolder), {}};
    Own(run, vpu::kInstallerFile);
    std::vector<OwnedFolder> folders{admin, run, OwnedFolder{update, {}}, setup, OwnedFolder{ctx.ExpandPath("%QDXLOGPATH%"), {}},
                                     OwnedFolder{ctx.ExpandPath("%RWPATH%", "Skin"), {}}, data};
    // Folders outside the install folder (none in this edition) come first.
    for (OwnedFolder& o : others) folders.insert(folders.begin(), o);
    folders.push_back(program);
    // The vendor's folder above the default install folder, made by the installation,
    // goes too once it is empty; any other folder above the install folder is the user's.
    const std::string install = vpu::StripTrailingBackslashes(ctx.ExpandPath("%ROPATH%"));
    const size_t slash = install.rfind('\\');
    const std::string vendor = ctx.ExpandPath("%PRGFILES%\\Tessel Software");
    if (slash != std::string::npos && Key(install.substr(0, slash)) == Key(vendor))
        folders.push_back(OwnedFolder{vendor, {}});
    return folders;
}

}  // namespace orlin
