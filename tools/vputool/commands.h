#pragma once
// The tool's commands. Each returns the exit code: 0 done, 1 failed, 2 wrong usage.

namespace vputool {

const int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

int RunKeygen(int argc, char** argv);
int RunSign(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunPush(int argc, char** argv);
int RunPack(int argc, char** argv);
int RunDiff(int argc, char** argv);
int RunApply(int argc, char** argv);
int RunProduct(int argc, char** argv);
int RunPart(int argc, char** argv);
int RunServers(int argc, char** argv);
int RunStamp(int argc, char** argv);
int RunTree(int argc, char** argv);
int RunPublish(int argc, char** argv);
int RunNote(int argc, char** argv);
int RunSetup(int argc, char** argv);
int RunSignProgram(int argc, char** argv);
int RunRoot(int argc, char** argv);
int RunTimestamp(int argc, char** argv);

// Prints "vputool: message" and the command's usage line; returns kExitUsage.
int UsageError(const char* command, const char* message);

}  // namespace vputool
