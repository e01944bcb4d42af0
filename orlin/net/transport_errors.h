#pragma once
// What travels inside the HTTP transports: a system error code, or the user's cancel.
// Each transport catches them at its boundary; nothing leaves it.
#include <cstdint>

namespace orlin {

struct TransportError {
    uint32_t code;
    int transport = 2;          // the transport code it ends the request with (TransportBroken)
    const char* why = nullptr;  // for TransportDropped and TransportDamaged: the log's reason
};

struct UserAbort {};

// Transport codes of one request.
enum TransportCode {
    TransportOk = 0,
    TransportNoConnection = 1,
    TransportBroken = 2,
    TransportBadStatus = 3,
    TransportStartFailed = 4,
    // The peer broke the limits that make every request end (too slow, past its deadline,
    // a body longer than any file it may send): not tried again, the next server is.
    TransportDropped = 5,
    // The answer contradicts the size the signed definition or part file gives: the file
    // is damaged, and no retry can mend it.
    TransportDamaged = 6,
    TransportCancelled = 1223
};

}  // namespace orlin
