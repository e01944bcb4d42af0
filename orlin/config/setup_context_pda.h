#pragma once
// Handheld-edition layer: forwards loading and saving to the Windows layer.
#include "orlin/config/setup_context_win32.h"

namespace orlin {

class SetupContextPDA : public SetupContextWin32 {
public:
    explicit SetupContextPDA(const ContextServices& services) : SetupContextWin32(services) {}
    void LoadSettings() override { SetupContextWin32::LoadSettings(); }
    void SaveSettings() override { SetupContextWin32::SaveSettings(); }
};

}  // namespace orlin
