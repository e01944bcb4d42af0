#pragma once
// List of download servers. This header starts with what the settings store hands
// over; loading, choosing and invalidating are added beside it.
#include <string>

namespace orlin {

class ServerList {
public:
    void SetPriorities(const std::string& order) { priorities_ = order; }
    void SetFirstMirror(const std::string& url) { firstMirror_ = url; }
    const std::string& Priorities() const { return priorities_; }
    const std::string& FirstMirror() const { return firstMirror_; }
    int ServerCount() const { return 0; }

private:
    std::string priorities_;
    std::string firstMirror_;
};

}  // namespace orlin
