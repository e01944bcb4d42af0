#pragma once
// Every name the product writes in its setup folder, declared once: the writers take their
// names from here and the uninstall removes what the table lists, so that no program can
// make a file the uninstall does not know. Folders other than the setup folder are listed
// where the uninstall gathers them (the file table, the data and administrator files).

namespace vpu {

// The forms a writer gives a name while it writes it.
const char* const kStampSuffix = ".stamp";  // the stamp fetched beside a package or list
const char* const kTempSuffix = ".tmp";     // a whole file beside its target before the one rename
const char* const kPartSuffix = ".part";    // a download or copy under way
const char* const kNewSuffix = ".new";      // the tray updater's flushed copy before the rename
// A whole copy whose rename over its target is recorded for the next start of Windows.
const char* const kQueuedSuffix = ".queued";
const char* const kWritingSuffixes[] = {"", kStampSuffix, kTempSuffix, kPartSuffix, kNewSuffix, kQueuedSuffix};

// The last server list that passed its check, beside the list itself.
const char* const kLastGoodSuffix = ".lkg";

const char* const kInstallerFile = "orlin.exe";
const char* const kWaitingInstallerFile = "setup.ovr";  // a new installer build waiting to take over
const char* const kLibraryFile = "vantry.dll";
const char* const kWaitingLibraryFile = "vantry.ovr";
const char* const kLibraryLogFile = "vantry.log";
const char* const kSetupLogFile = "setup.log";
const char* const kSetupIniFile = "setup.ini";
const char* const kServerListFile = "servers.def";
const char* const kMirrorListFile = "servers_mirror.def";
// The library the update service moved aside while the tray updater had it loaded; it goes
// at the next start of Windows.
const char* const kLibraryAsideFile = "vantry.dll.old";
const char* const kUpdateServiceFile = "updsvc.exe";     // the update service's program
const char* const kUpdateServiceLogFile = "updsvc.log";  // and its log
// The update service's own folder below the setup folder, and the run folder in it that
// holds the installer's checked copy while it runs.
const char* const kUpdateServiceFolder = "Update";
const char* const kUpdateServiceRunFolder = "Run";

struct WrittenFile {
    const char* pattern;  // a name, or a pattern of names ("part-*.vpu")
    const char* extra;    // a further form only this name has (kLastGoodSuffix), or null
};

// The setup folder's names apart from the packages (the package table's "NAME-*.vpu").
const WrittenFile kSetupFolderFiles[] = {
    {"part-*.vpu", nullptr},
    {"prod-av_pda_palm.vpu", nullptr},
    {"root-*.vpu", nullptr},  // the roots of trust taken (root_of_trust.h)
    {kServerListFile, kLastGoodSuffix},
    {kMirrorListFile, kLastGoodSuffix},
    {kSetupIniFile, nullptr},
    {kSetupLogFile, nullptr},
    {"SetupDbg.log", nullptr},
    {"summary.txt", nullptr},
    {kInstallerFile, nullptr},
    {kLibraryFile, nullptr},
    {kWaitingInstallerFile, nullptr},
    {kWaitingLibraryFile, nullptr},
    {kLibraryLogFile, nullptr},
    {"reboot*.txt", nullptr},
    {"conntest.tmp", nullptr},
    {kUpdateServiceFile, nullptr},
    {kLibraryAsideFile, nullptr},
    {kUpdateServiceLogFile, nullptr},
};

}  // namespace vpu
