#pragma once
// The message macros ("%CURR_SERV_NAME%", "%DLD_TIME%", ...) replaced in every message
// before it is shown or stored.
#include <cstdint>
#include <functional>
#include <string>

namespace orlin {

class SetupContext;

// What the macros are filled from.
struct MessageFacts {
    std::string installFolder;
    bool internetSource = false;
    std::string host;
    uint32_t port = 0;
    std::string path;
    int httpStatus = 0;
    int32_t files = 0;
    int32_t bytes = 0;
    int32_t timeMs = 0;
    int serverCount = 0;
    int32_t oldVersion = -1;
    // IPv4 address text of a host name, or empty when it cannot be found.
    std::function<std::string(const std::string&)> resolve;
};

// Facts of the run: the context's folders and source, and from its network state the
// HTTP client's last request and counters and the server list's size.
MessageFacts CollectMessageFacts(SetupContext& ctx);

std::string ExpandMessageMacros(const MessageFacts& facts, const std::string& text);
std::string ExpandMessageMacros(SetupContext& ctx, const std::string& text);

// Whole seconds modulo one hour: "m:ss" from one minute on, else "s s".
std::string FormatShortDuration(uint32_t seconds);

// IPv4 address of a host by a name look-up, "a.b.c.d", or empty.
std::string LookUpIpv4(const std::string& host);

}  // namespace orlin
