#pragma once
// The retry rule for a file that the system may hold a moment longer (a program that has
// just ended, a scanner looking at a new file): ten tries, 200 ms apart.
#include <cstdint>

namespace vpu {

const int kFileTries = 10;
const uint32_t kFileRetryPauseMs = 200;

}  // namespace vpu
