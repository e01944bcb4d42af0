#pragma once
// What travels inside the HTTP transports: a system error code, or the user's cancel.
// Each transport catches them at its boundary; nothing leaves it.
#include <cstdint>

namespace orlin {

struct TransportError {
    uint32_t code;
};

struct UserAbort {};

// Transport codes of one request.
enum TransportCode {
    TransportOk = 0,
    TransportNoConnection = 1,
    TransportBroken = 2,
    TransportBadStatus = 3,
    TransportStartFailed = 4,
    TransportCancelled = 1223
};

}  // namespace orlin
