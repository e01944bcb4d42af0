#pragma once
// The settings stores' view of the run's part manager.
#include "orlin/config/setup_context.h"

namespace orlin {

class PartManager;

class ManagerPartState : public PartState {
public:
    explicit ManagerPartState(PartManager& parts) : parts_(parts) {}

    void ReadComponentGroups(const ProfileFile& file, const char* group) override;
    void WriteComponentGroups(const ProfileFile& file, const char* group) override;
    void LoadPartStates(const ProfileFile& ini) override;
    void SavePartStates(const ProfileFile& ini, vpu::SetupLog& log) override;
    bool SetupOrProgramSelected() const override;
    bool WritePackageList(const ProfileFile& ini, vpu::SetupLog& log) override;

private:
    PartManager& parts_;
};

}  // namespace orlin
