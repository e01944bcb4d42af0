#pragma once
// Every message box of the installer. The kind decides in which user-interface modes a
// message is shown (0 always, 1 not in VerySilent, 2 only in Gui); one with the error
// icon is shown in the error dialog, with its detail text and a button to the log.
#include <string>

namespace orlin {

class SetupContext;

// The message box's answer; 0 when the kind is not shown; 1 after the error dialog.
int ShowMessage(SetupContext& ctx, const std::string& text, const std::string& caption, unsigned type, int kind,
                const std::string* detail = nullptr);
int ShowMessageById(SetupContext& ctx, unsigned text, unsigned caption, unsigned type, int kind,
                    unsigned detail = 0);

}  // namespace orlin
