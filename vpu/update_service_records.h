#pragma once
// The two fixed records the setup-interface library and the update service exchange over
// the service's pipe. A request names one verb and nothing else: no path, switch or file
// reaches the service from a client. Both records have one length; anything else is
// refused. Little-endian on the wire.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vpu {

const uint32_t kServiceRequestMagic = 0x51525643;  // "CVRQ"
const uint32_t kServiceReplyMagic = 0x50525643;    // "CVRP"
const uint32_t kServiceRecordVersion = 1;
const size_t kServiceRequestLength = 16;
const size_t kServiceReplyLength = 32;

enum ServiceVerb : uint32_t {
    VerbScheduledUpdate = 1,  // the tray updater's period
    VerbUpdateNow = 2,        // the user's "Update now"
    VerbLastResult = 3,       // the facts of the last run, nothing run
};

enum ServiceState : uint32_t {
    StateDone = 0,      // the run went to its end; the result codes say how it went
    StateRefused = 1,   // a check failed; no installer ran (or no further one)
    StateBusy = 2,      // another run is going on; nothing was started
    StateBadRequest = 3,
    StateNoResult = 4,  // VerbLastResult before any run
};

// Why a run was refused or ended early (0 for none).
enum ServiceReason : uint32_t {
    ReasonNone = 0,
    ReasonRunFolder = 1,     // the run folder or its parent is a link, resolves elsewhere, is not empty or cannot be made
    ReasonCopy = 2,          // the installer could not be copied or held
    ReasonSignature = 3,     // the installer's signature block is missing or does not verify
    ReasonOlderBuild = 4,    // the installer's build is older than the installed one
    ReasonWaitingCopy = 5,   // a waiting setup.ovr or vantry.ovr failed its check
    ReasonStart = 6,         // the installer could not be started
    ReasonTimeLimit = 7,     // the run passed its time limit and was ended
    ReasonNotInstalled = 8,  // the product's key or Setup folder is missing
};

struct ServiceRequest {
    uint32_t verb = 0;
};

struct ServiceReply {
    uint32_t state = StateNoResult;
    uint32_t reason = ReasonNone;
    uint32_t packagesResult = 0;  // the installer's result of the package update
    uint32_t filesResult = 0;     // of the file update (0 when none ran)
    uint32_t restartNeeded = 0;
    uint32_t newBuild = 0;        // the installer build in place after the run
};

void EncodeServiceRequest(const ServiceRequest& request, uint8_t out[kServiceRequestLength]);
// False (why set) for a record of another length, magic or version, an unknown verb or
// reserved bytes that are not zero.
bool DecodeServiceRequest(const uint8_t* data, size_t length, ServiceRequest& request, const char*& why);

void EncodeServiceReply(const ServiceReply& reply, uint8_t out[kServiceReplyLength]);
bool DecodeServiceReply(const uint8_t* data, size_t length, ServiceReply& reply, const char*& why);

// The Internet settings of the user who asked for an update, as the service hands them to
// the installer's run in its environment (variable kAskersSettingsVariable): "direct", or
// "proxy", a tab, the proxy server text and a tab and the bypass list. Neither part may
// hold a control character, and together they are at most 1024 bytes; ParseAskersSettings
// refuses anything else.
const char* const kAskersSettingsVariable = "CORVANE_ASKERS_INTERNET";
bool FormatAskersSettings(bool direct, const std::string& server, const std::string& bypass, std::string& text);
bool ParseAskersSettings(const std::string& text, bool& direct, std::string& server, std::string& bypass);

// "scheduled update", "update now", "last result"; "?" for anything else.
const char* ServiceVerbName(uint32_t verb);
// "done", "refused", "busy", "bad request", "no result"
const char* ServiceStateName(uint32_t state);

}  // namespace vpu
