#pragma once
// A signed push request ("/checkpushreq"): name-version, then "-" and 80 hexadecimal
// digits of a 40-byte signature over the text before that dash.
#include <cstdint>
#include <string>
#include <vector>

#include "orlin/packages/package_files.h"
#include "vpu/push_request.h"
#include "vpu/result_codes.h"

namespace orlin {

class SetupContext;

// The text of the request is read by the portable library.
using vpu::PushRequest;
using vpu::ParsePushRequest;

// True when a pushed version is above the highest local one (-1 when there is none).
// The local version holds the 32 bits of its file name's number, so it is compared
// unsigned: a local "9000000a" is not below every pushed version.
bool IsNewerThanLocal(int32_t local, uint32_t version);


// The push request operation: something done is set when the request is genuine and
// names a newer version than the highest package in the setup folder. Returns 0 or
// the code of a check that could not run.
vpu::Result CheckPushRequest(SetupContext& ctx);

}  // namespace orlin
