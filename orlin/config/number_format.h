#pragma once
// Numbers for the user, in the user's number format.
#include <string>

namespace orlin {

// The value with the given number of decimals, formatted by the system with the
// user's separators and grouping; the plain digits when the system cannot format it.
std::string FormatUserNumber(double value, int decimals);

}  // namespace orlin
