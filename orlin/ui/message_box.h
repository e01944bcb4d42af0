#pragma once
// A plain message box that honours the quiet classes of the user-interface modes:
// kind 0 is always shown, kind 1 not in VerySilent, kind 2 only in Gui.
#include <cstdint>
#include <string>

namespace orlin {

class SetupContext;

bool IsMessageKindShown(uint32_t uiMode, int kind);

// The answer of MessageBox, or 0 when the kind is not shown in the run's mode.
int ShowMessageBox(SetupContext& ctx, const std::string& text, const std::string& caption, unsigned type, int kind);

}  // namespace orlin
