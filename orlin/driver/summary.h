#pragma once
// The update summary: the [UpdateSummary] group of "setup.ini", which adds up over the
// runs of one update cycle what was wanted, what was transferred from where and the last
// error, and "summary.txt", the text made from it.
#include <cstdint>
#include <functional>
#include <string>

#include "vpu/bit_set.h"
#include "vpu/result_codes.h"
#include "vpu/setup_log.h"

namespace orlin {

class HttpClient;
class PartManager;
class ProfileFile;
class ServerList;
class SetupContext;

extern const char* const kSummaryGroup;  // "UpdateSummary"

// The keys of the group as read from setup.ini (missing keys give these defaults).
struct SummaryRecord {
    std::string lastErrorMsg;
    vpu::BitSet partsWanted = vpu::BitSet(4);
    std::string server;
    std::string ip;
    int32_t dldFiles = 0;
    int32_t dldBytes = 0;
    int32_t dldTime = 0;
    uint32_t updateStartTime = 0;  // tick count at the start of the cycle
    int32_t setupOld = 0;
    int32_t prgOld = 0;
};

SummaryRecord ReadSummaryRecord(const ProfileFile& ini);

// Codes the summary keeps as the last error: above 0x20000001 except "new setup
// available" and "restart required", and 1 to 0x1FFFFFFF except 145 and 1223.
bool IsSummaryError(vpu::Result code);
// A message as one line: line breaks at its end dropped, each inner CR LF pair and any
// lone CR or LF a blank.
std::string SummaryErrorLine(const std::string& message);
// stored + run, held at the largest 32-bit value instead of wrapping.
int32_t AddSummaryCounter(int32_t stored, int32_t run);

// What one run adds to the group. The texts are asked for only when they are written.
struct SummaryRun {
    vpu::Result result = 0;
    std::function<std::string()> errorMessage;  // the result's message in the run's language
    vpu::BitSet selectedParts = vpu::BitSet(4);
    bool countDownloads = false;                // an Internet run with at least one server
    int32_t files = 0, bytes = 0, timeMs = 0;
    std::function<std::string()> serverName;
    std::function<std::string()> serverAddress;
};

// Writes what the run adds to the group; failed writes are ignored.
void UpdateSummaryGroup(const ProfileFile& ini, const SummaryRun& run);

// The summary update of a run (every operation but uninstall), with the result before
// it becomes "something done" or "nothing done".
void UpdateRunSummary(SetupContext& ctx, const HttpClient& http, const ServerList& servers, const PartManager& parts,
                      vpu::Result result);

// Installed builds of the parts the summary text names (-1 when not known).
struct SummaryVersions {
    int32_t setup = -1;
    int32_t program = -1;
};

// How the summary text gets its strings, version texts and numbers.
struct SummaryFormat {
    std::function<std::string(unsigned id)> text;
    std::function<std::string(int partType, int32_t version)> versionText;
    std::function<std::string(double value, int decimals)> number;
};

// The summary text before its message macros are replaced and its line feeds made
// CR LF. nowTick is the current tick count in milliseconds.
std::string BuildSummaryText(const SummaryRecord& record, const SummaryVersions& current, uint32_t nowTick,
                             const SummaryFormat& format);

// Builds "summary.txt" in the setup folder from the group, replacing the file as a
// whole. 0 or the system error of the write, which is logged.
vpu::Result WriteSummaryText(SetupContext& ctx, PartManager& parts, vpu::SetupLog& log);

}  // namespace orlin
