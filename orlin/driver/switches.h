#pragma once
// The two passes over the command-line arguments. The first pass (before the settings
// are read) takes the operation and source switches and drops them from the list; the
// second pass (after the settings) takes the rest, so that switches win over settings.
#include <string>
#include <vector>

namespace orlin {

class PartManager;
class SetupContext;

// The part switches select their part in parts (none in tests that have no part manager).
std::vector<std::string> FirstSwitchPass(SetupContext& ctx, PartManager* parts, const std::vector<std::string>& args);
void SecondSwitchPass(SetupContext& ctx, const std::vector<std::string>& args);

// The command line for the log, with the value of "/updsvcpwd" masked.
std::string CommandLineForLog(const std::string& commandLine);

}  // namespace orlin
