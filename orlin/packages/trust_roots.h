#pragma once
// The installer's roots of trust: the ones kept in the setup folder, walked from the built-in
// root when the run starts, and the server's, walked at the start of every update.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vpu/result_codes.h"
#include "vpu/root_of_trust.h"
#include "vpu/setup_log.h"

namespace orlin {

class Downloader;

// What the walk needs of the installed product, gathered at the edge.
struct RootStore {
    // Where root-N.vpu files are kept (an administrator's folder); empty before the product
    // is installed: then the roots taken wait in pending until KeepPendingRoots.
    std::string setupFolder;
    std::string tempFolder;      // where a fetched root waits for its check
    uint32_t recordedVersion = 1;  // the registry's record of the newest root taken
    std::function<void(uint32_t)> record;  // writes that record
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pending;
};

// Walks root-2.vpu, root-3.vpu, ... of the setup folder from the built-in root and makes the
// newest the active root. A setup folder that holds fewer roots than the registry records
// (a root removed or damaged) is refused: the walk never goes back. 0 or kInvalidSignature.
vpu::Result LoadKeptRoots(RootStore& store, vpu::SetupLog& log);

// Fetches root-(N+1).vpu, root-(N+2).vpu, ... from the current server, one try each (a
// missing file ends the walk), at most a bounded number a run; each root taken is kept in
// the setup folder, recorded and made active. Then the newest root must not have expired.
// 0, or kTrustExpired when the newest root has expired (nothing is installed).
vpu::Result WalkServerRoots(Downloader& downloader, RootStore& store, uint64_t now, vpu::SetupLog& log);

// When the newest root names a timestamp key: fetches "timestamp.vpu" (one try), which must
// be signed by that key, name the MD5 of the definition file and not have expired. 0, or
// kTrustExpired (nothing is installed). Without a timestamp key, 0.
vpu::Result CheckServerTimestamp(Downloader& downloader, const RootStore& store, const std::string& definition,
                                 uint64_t now, vpu::SetupLog& log);

// Roots carried by a setup program (root-N.vpu in its folder): walked from the active root
// like the server's, and kept when the product is installed.
vpu::Result WalkFolderRoots(const std::string& folder, RootStore& store, vpu::SetupLog& log);

// Keeps the roots taken before the product had a setup folder, once it has one.
void KeepPendingRoots(RootStore& store, const std::string& setupFolder, vpu::SetupLog& log);

}  // namespace orlin
