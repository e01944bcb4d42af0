#pragma once
// What the installer reads of one server definition file ("servers.def"): the
// maintenance flag and the server groups "server%d", read through the system's profile
// rules, which the caller provides.
#include <string>
#include <vector>

namespace vpu {

// Values of one profile file as the system reads them.
class ProfileSource {
public:
    virtual ~ProfileSource() {}
    // The value (at most 259 characters), empty when missing.
    virtual std::string Text(const char* group, const char* key) = 0;
    // The value as a number; fallback when missing.
    virtual int Int(const char* group, const char* key, int fallback) = 0;
    // The names of every group the file holds.
    virtual std::vector<std::string> GroupNames() = 0;
};

struct ServerRecord {
    std::string url;
    std::string name;
    std::string stats;
    bool available = true;
};

struct ServerDefinition {
    int maintenance = 0;
    std::vector<ServerRecord> servers;  // in reading order: highest group index first
};

// True when one comma-separated item begins with the product code (case-sensitive,
// blanks not removed).
bool ProductListMatches(const std::string& products, const std::string& code);

// Reads the groups "server<count-1>" down to "server0"; a group without url or name is
// left out. Only groups the file holds are read, so a huge count costs nothing.
void ReadServerDefinition(ProfileSource& profile, const std::string& productCode, ServerDefinition& out);

}  // namespace vpu
