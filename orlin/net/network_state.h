#pragma once
// The settings stores' and the message macros' view of the run's HTTP client and server
// list.
#include <string>

#include "orlin/config/setup_context.h"

namespace orlin {

class HttpClient;
class ServerList;

class ClientNetworkState : public NetworkState {
public:
    // Either may be missing; its keys are then left alone.
    ClientNetworkState(HttpClient* http, ServerList* servers) : http_(http), servers_(servers) {}

    void ReadGroup(const ProfileFile& file, const char* group, vpu::SetupLog& log) override;
    void WriteGroup(const ProfileFile& file, const char* group, vpu::SetupLog& log) override;
    void FillFacts(MessageFacts& facts) const override;

private:
    HttpClient* http_;
    ServerList* servers_;
    // A stored proxy password that could not be decoded is kept as it was on the next
    // save, as long as the run has not set another password (the client's is then
    // still the one it had when the value was read).
    bool keepStoredPassword_ = false;
    std::string passwordWhenUndecoded_;
};

}  // namespace orlin
