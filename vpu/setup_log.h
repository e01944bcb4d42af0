#pragma once
// The one log of a run: entries kept in memory, appended to text files at the end,
// optionally streamed to a debug file while the run goes on, and rendered as RTF.
// The working thread writes it while the log viewer of the progress page reads it: every
// member takes the log's lock, and readers get a copy.
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vpu {

enum LogLevel { LogMinimal = 0, LogNormal = 1, LogVerbose = 2, LogDebug = 3 };
enum LogCategory {
    LogGeneral = 0, LogFile = 1, LogRegistry = 2, LogIni = 3, LogSystem = 4, LogPackage = 5, LogInternet = 6
};

struct LogEntry {
    int32_t time;  // seconds since 1970 UTC
    int32_t category;
    int32_t level;
    std::string text;
};

class SetupLog {
public:
    void Start();
    void Stop();
    void Add(int level, int category, const std::string& text);
    void AddFormat(int level, int category, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    void AddFormatV(int level, int category, const char* format, va_list args);
    void AddJoined(int level, int category, const std::string& first, const std::string& second);
    void EnableBufferedFile(const std::string& path, int verbosity, int limit);
    // Appends the entries up to verbosity to the file; 0 or the system error code.
    uint32_t WriteToFile(const std::string& path, int verbosity);
    std::string RenderRtf(int verbosity, uint32_t categoryMask) const;

    // A copy of the entries as they are now.
    std::vector<LogEntry> Entries() const;
    bool Empty() const;

private:
    void AddLocked(int level, int category, const std::string& text);
    uint32_t WriteLocked(const std::string& path, int verbosity);

    mutable std::mutex lock_;
    std::vector<LogEntry> entries_;
    std::string debugPath_;
    bool buffered_ = false;
    int32_t limit_ = 0;
    int32_t counter_ = 0;
    int32_t debugVerbosity_ = 3;
};

}  // namespace vpu
