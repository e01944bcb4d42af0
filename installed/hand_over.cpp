#include "installed/hand_over.h"

#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/result_codes.h"

namespace installed {

std::string InstallerPath(const std::string& setupFolder) { return vpu::JoinPath(setupFolder, vpu::kInstallerFile); }

std::string ParametersOf(const std::string& command)
{
    size_t end;
    if (!command.empty() && command[0] == '"') {
        end = command.find('"', 1);
        end = end == std::string::npos ? command.size() : end + 1;
    } else {
        end = command.find_first_of(" \t");
        if (end == std::string::npos)
            end = command.size();
    }
    size_t start = command.find_first_not_of(" \t", end);
    return start == std::string::npos ? std::string() : command.substr(start);
}

HandOverEnd RunWithHandOvers(ProgramLog& log, uint32_t& code, const std::function<bool(uint32_t& code)>& runOnce,
                             const std::function<bool()>& takeOver)
{
    for (int handOvers = 0;; handOvers++) {
        if (!runOnce(code))
            return HandOverEnd::RunFailed;
        // The installer that handed over has already fetched for this operation; when the
        // new one finds nothing more, the operation as a whole still did something.
        if (handOvers > 0 && code == vpu::kNothingDone) {
            log.Add("Run: nothing more after the hand-over; the operation did something");
            code = vpu::kSomethingDone;
        }
        if (code != vpu::kNewSetupAvailable)
            return HandOverEnd::Done;
        if (handOvers == kMaxHandOvers) {
            log.Add("ERROR:Run, the installer asked for a new build once more after %d hand-overs; stopped", handOvers);
            return HandOverEnd::TooManyBuilds;
        }
        if (!takeOver())
            return HandOverEnd::TakeOverFailed;
    }
}

}  // namespace installed
