// Placeholder until the log is built.
#include "vpu/setup_log.h"
#include <cstdio>

namespace vpu {
void SetupLog::Start() { entries_.clear(); }
void SetupLog::Stop() {}
void SetupLog::Add(int level, int category, const std::string& text) { entries_.push_back(LogEntry{0, category, level, text}); }
void SetupLog::AddFormat(int level, int category, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    AddFormatV(level, category, format, ap);
    va_end(ap);
}
void SetupLog::AddFormatV(int level, int category, const char* format, va_list args)
{
    char buf[32768];
    vsnprintf(buf, sizeof buf, format, args);
    Add(level, category, buf);
}
void SetupLog::AddJoined(int level, int category, const std::string& a, const std::string& b) { Add(level, category, a + b); }
void SetupLog::EnableBufferedFile(const std::string&, int, int) {}
uint32_t SetupLog::WriteToFile(const std::string&, int) { return 0; }
std::string SetupLog::RenderRtf(int, uint32_t) const { return std::string(); }
}  // namespace vpu
