#include <windows.h>

#include "orlin/ui/message_box.h"

#include "orlin/config/setup_context.h"

namespace orlin {

bool IsMessageKindShown(uint32_t uiMode, int kind)
{
    switch (kind) {
    case 0: return true;
    case 1: return uiMode != UiVerySilent;
    case 2: return uiMode == UiGui;
    default: return false;
    }
}

int ShowMessageBox(SetupContext& ctx, const std::string& text, const std::string& caption, unsigned type, int kind)
{
    if (!IsMessageKindShown(ctx.uiMode, kind))
        return 0;
    return MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), type);
}

}  // namespace orlin
