#include "vpu/result_codes.h"

namespace vpu {

bool IsError(Result code)
{
    switch (code) {
    case kOk: case kSomethingDone: case kNothingDone: case kNewSetupAvailable: case kRestartRequired: case kErrDirNotEmpty:
        return false;
    default:
        return true;
    }
}

bool IsConnectionError(Result code)
{
    return code == kErrFileNotFound || code == kErrTimeout || (code >= kNoInternet && code <= kHttpError);
}

}  // namespace vpu
