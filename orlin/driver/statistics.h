#pragma once
// The statistics report: key=value lines about the run that are posted to the current
// download server's statistics address when the run transferred files from the Internet.
#include <cstdint>
#include <string>

#include "vpu/result_codes.h"
#include "vpu/setup_log.h"

namespace orlin {

class HttpClient;
class PartManager;
class ServerList;
class SetupContext;
struct SystemInfo;

// The values of the report's lines.
struct StatisticsFacts {
    std::string dnsName;
    std::string ip;
    int32_t oldVersion = -1;  // installed build before the run
    int32_t programLatest = -1;
    bool programUpdated = false;
    int32_t setupLatest = -1;
    bool setupUpdated = false;
    std::string guid;  // its line is left out when empty
    uint32_t major = 0, minor = 0, platform = 0, build = 0, servicePack = 0;
    uint16_t language = 0;
    std::string oemId;  // its line is left out when empty
    std::string server;
    int32_t files = 0, bytes = 0, timeMs = 0;
    vpu::Result status = 0;  // the run's final result
};

// The report text, each line ended by a line feed.
std::string BuildStatisticsReport(const StatisticsFacts& facts);

// What decides whether a report is sent at all.
struct StatisticsConditions {
    bool namedServer = false;  // the server list has a current server with a name
    bool internetSource = false;
    int32_t files = 0;
    uint32_t operation = 0;
    vpu::Result result = 0;  // the final result
};

bool ShouldSendStatistics(const StatisticsConditions& c);

// Builds and posts the report of the run when its conditions hold and the current server
// has a statistics address; logs the outcome, which never changes the run's result.
void SendRunStatistics(SetupContext& ctx, const SystemInfo& system, HttpClient& http, const ServerList& servers,
                       const PartManager& parts, vpu::SetupLog& log, vpu::Result result);

}  // namespace orlin
