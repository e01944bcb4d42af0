#pragma once
// Texts of result codes: the program's own codes from the string table (message
// 2800 + n, hints 3000 + n), Windows codes from the system, and the error box.
#include <cstdint>
#include <string>

#include "vpu/result_codes.h"

namespace orlin {

class SetupContext;

const uint32_t kOwnCodeCount = 199;

// The message of a code in the given language (0: the run's language), message
// macros replaced; "Unknown error" when there is none.
std::string ResultMessage(SetupContext& ctx, vpu::Result code, uint16_t language = 0);
// The hint text of one of the program's codes, or empty.
std::string ResultHints(SetupContext& ctx, vpu::Result code, uint16_t language = 0);

// Shows the error box for a code (quiet class 1) and returns its answer, or 0 when
// nothing is shown: never for 1223, and for a code that is no error only when always
// is set. The message is logged as "Err:%s" in English.
int ShowResultError(SetupContext& ctx, vpu::Result code, bool always);

// Whether the end of a run shows the error box for its result: an error other than a
// cancel that neither the finished page (or a box about the whole run) nor an error box
// for that same code has shown.
bool UnreportedError(vpu::Result result, bool outcomeShown, vpu::Result errorShown);

// "Error" followed by " (XXXXXXXX)" for a non-zero code, at most 99 characters.
std::string ResultErrorCaption(SetupContext& ctx, vpu::Result code);

}  // namespace orlin
