#pragma once
// Handheld-edition layer: forwards loading and saving to the Windows layer.
#include "orlin/config/setup_context_win32.h"

namespace orlin {

class SetupContextPDA : public SetupContextWin32 {
public:
    explicit SetupContextPDA(const ContextStores& stores) : SetupContextWin32(stores) {}
    void LoadSettings() override { SetupContextWin32::LoadSettings(); }
    void SaveSettings() override { SetupContextWin32::SaveSettings(); }
};

}  // namespace orlin
