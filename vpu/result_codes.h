#pragma once
// Result codes: 0 while a run goes on, 0x20000000 + n for the program's own codes
// (message string 2800 + n, hints 3000 + n), any other value a Windows error code.
#include <cstdint>

namespace vpu {

typedef uint32_t Result;

const Result kOk = 0;
const Result kSomethingDone = 0x20000000;
const Result kNothingDone = 0x20000001;
const Result kNoInternet = 0x20000002;
const Result kHostUnreachable = 0x20000003;
const Result kCannotConnect = 0x20000004;
const Result kProxyAuthNeeded = 0x20000005;
const Result kHttpError = 0x20000006;
const Result kInvalidCommandLine = 0x20000007;
const Result kNotEnoughRights = 0x20000008;
const Result kNoOdbc = 0x20000009;
const Result kAnotherInstance = 0x2000000A;
const Result kInvalidSignature = 0x2000000B;
const Result kNoServer = 0x2000000C;
const Result kInvalidPackagesVpu = 0x2000000D;
const Result kVersionMismatch = 0x2000000E;
const Result kNeedNewerSetup = 0x2000000F;
const Result kNewSetupAvailable = 0x20000010;
const Result kBrokenPackage = 0x20000011;
const Result kRestartRequired = 0x20000012;
const Result kOlderVersion = 0x20000013;
const Result kNewSetupDownloadFailed = 0x20000014;
const Result kCannotUpdateOther = 0x20000015;
const Result kOsTooOld = 0x20000016;
const Result kFilesNotOverwritable = 0x20000017;
const Result kNeedInternetExplorer = 0x20000018;
const Result kNotSupported = 0x20000019;
const Result kServersInMaintenance = 0x2000001B;
// The newest root of trust has expired: nothing is installed until a newer one is published.
const Result kTrustExpired = 0x2000001C;

// Windows error codes that the program itself raises or tests for.
const Result kErrFileNotFound = 2;
const Result kErrAccessDenied = 5;
const Result kErrDirNotEmpty = 145;
const Result kErrCancelled = 1223;
const Result kErrTimeout = 1460;

// Success, "nothing to do", new setup available, restart needed and a folder left
// non-empty are not errors; everything else is, cancellation included.
bool IsError(Result code);
// Codes after which a download is retried with the next server.
bool IsConnectionError(Result code);

}  // namespace vpu
