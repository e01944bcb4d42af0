#pragma once
// The tray updater's own log, "pellow.log" in the user's temporary folder: the product's
// folders may be closed to the user who runs it. One line for each thing that could not
// be done; a line that cannot be written is skipped.
namespace pellow {

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pellow
