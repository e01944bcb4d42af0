#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vpu/setup_log.h"

namespace {

std::string TempFile(const char* name)
{
    std::string p = testing::TempDir() + name;
    std::remove(p.c_str());
    return p;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The texts of the lines of a written log, with the time and tags checked and removed.
std::vector<std::string> Texts(const std::string& file)
{
    static const std::regex line("^\\d\\d:\\d\\d:\\d\\d (min|nrm|vrb|dbg|\\?\\?\\?)/(gen|fil|reg|ini|sys|pkg|int|\\?\\?\\?)  (.*)$");
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t end = file.find("\r\n", pos);
        if (end == std::string::npos)
            end = file.size();
        std::string l = file.substr(pos, end - pos);
        std::smatch m;
        if (!l.empty()) {
            EXPECT_TRUE(std::regex_match(l, m, line)) << l;
            out.push_back(m.size() > 3 ? m[3].str() : l);
        }
        pos = end + 2;
    }
    return out;
}

}  // namespace

TEST(SetupLog, TextLayoutTagsAndTrailingEmptyLines)
{
    vpu::SetupLog log;
    log.Start();
    log.Add(vpu::LogNormal, vpu::LogInternet, "net line");
    log.Add(vpu::LogDebug, vpu::LogPackage, "two\r\nlines");
    log.Add(7, 9, "odd tags");
    log.AddFormat(vpu::LogVerbose, vpu::LogRegistry, "value %d of %s", 42, "key");
    std::string path = TempFile("log_layout.log");
    ASSERT_EQ(0u, log.WriteToFile(path, 9));
    std::string file = ReadAll(path);

    EXPECT_TRUE(std::regex_search(file, std::regex("^\\d\\d:\\d\\d:\\d\\d min/gen  Started: \\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d\r\n")));
    EXPECT_NE(std::string::npos, file.find(" nrm/int  net line\r\n"));
    EXPECT_NE(std::string::npos, file.find(" dbg/pkg  two\r\nlines\r\n"));  // line breaks kept, one added
    EXPECT_NE(std::string::npos, file.find(" \?\?\?/\?\?\?  odd tags\r\n"));
    EXPECT_NE(std::string::npos, file.find(" vrb/reg  value 42 of key\r\n"));
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ("\r\n\r\n\r\n", file.substr(file.size() - 6));  // last line, then two empty lines

    // A second write appends; the entries stay.
    ASSERT_EQ(0u, log.WriteToFile(path, 0));
    std::string twice = ReadAll(path);
    EXPECT_EQ(file, twice.substr(0, file.size()));
    EXPECT_EQ(5u, log.Entries().size());
}

TEST(SetupLog, VerbosityFilters)
{
    vpu::SetupLog log;
    log.Start();  // Minimal
    log.Add(vpu::LogNormal, vpu::LogGeneral, "n");
    log.Add(vpu::LogVerbose, vpu::LogGeneral, "v");
    log.Add(vpu::LogDebug, vpu::LogGeneral, "d");
    struct { int verbosity; size_t lines; const char* last; } cases[] = {
        {0, 1, nullptr}, {1, 2, "n"}, {2, 3, "v"}, {3, 4, "d"}, {-1, 0, nullptr},
    };
    for (const auto& c : cases) {
        std::string path = TempFile("log_verbosity.log");
        ASSERT_EQ(0u, log.WriteToFile(path, c.verbosity));
        std::vector<std::string> t = Texts(ReadAll(path));
        ASSERT_EQ(c.lines, t.size()) << c.verbosity;
        if (c.last) {
            EXPECT_EQ(c.last, t.back());
        }
    }
}

TEST(SetupLog, FormatAndJoinCutAt32768)
{
    vpu::SetupLog log;
    std::string big(40000, 'x');
    log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "%s", big.c_str());
    log.AddJoined(vpu::LogMinimal, vpu::LogGeneral, big, "tail");
    log.AddJoined(vpu::LogMinimal, vpu::LogGeneral, "ab", "cd");
    log.Add(vpu::LogMinimal, vpu::LogGeneral, big);
    ASSERT_EQ(4u, log.Entries().size());
    EXPECT_EQ(32767u, log.Entries()[0].text.size());
    EXPECT_EQ(32767u, log.Entries()[1].text.size());
    EXPECT_EQ("abcd", log.Entries()[2].text);
    EXPECT_EQ(big, log.Entries()[3].text);  // Add keeps the whole text
}

TEST(SetupLog, BufferedFileWritesInBatchesAndStopFlushes)
{
    vpu::SetupLog log;
    log.Start();
    for (int i = 0; i < 9; i++)
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "early %d", i);
    std::string dbg = TempFile("log_buffered.log");
    log.EnableBufferedFile(dbg, 3, 1);
    // Ten entries held count towards the first write: the next Add writes all eleven.
    log.Add(vpu::LogDebug, vpu::LogFile, "a");
    EXPECT_EQ(11u, Texts(ReadAll(dbg)).size());
    EXPECT_TRUE(log.Entries().empty());

    // With limit 1 the file then grows by two entries at a time.
    log.Add(vpu::LogDebug, vpu::LogFile, "b");
    EXPECT_EQ(11u, Texts(ReadAll(dbg)).size());
    log.Add(vpu::LogDebug, vpu::LogFile, "c");
    EXPECT_EQ(13u, Texts(ReadAll(dbg)).size());

    // Stop writes what is left at once, the final log sees nothing and gets no empty lines.
    log.Add(vpu::LogDebug, vpu::LogFile, "d");
    log.Stop();
    std::vector<std::string> t = Texts(ReadAll(dbg));
    ASSERT_EQ(15u, t.size());
    EXPECT_EQ("d", t[13]);
    EXPECT_EQ(0u, t[14].find("Stopped: "));
    std::string file = ReadAll(dbg);
    EXPECT_NE("\r\n\r\n", file.substr(file.size() - 4));
    std::string final = TempFile("log_buffered_final.log");
    ASSERT_EQ(0u, log.WriteToFile(final, 3));
    EXPECT_EQ("", ReadAll(final));
}

TEST(SetupLog, BufferedLimitNAndLaterCallReplaces)
{
    vpu::SetupLog log;
    log.Start();
    std::string first = TempFile("log_limit_a.log"), second = TempFile("log_limit_b.log");
    log.EnableBufferedFile(first, 3, 3);  // counter starts at 1 (the Started line)
    log.Add(vpu::LogDebug, vpu::LogGeneral, "1");
    log.Add(vpu::LogDebug, vpu::LogGeneral, "2");
    EXPECT_EQ("", ReadAll(first));
    log.Add(vpu::LogDebug, vpu::LogGeneral, "3");
    EXPECT_EQ(4u, Texts(ReadAll(first)).size());
    log.EnableBufferedFile(second, 0, 1);  // path, verbosity and limit replaced
    log.Add(vpu::LogDebug, vpu::LogGeneral, "4");
    log.Add(vpu::LogMinimal, vpu::LogGeneral, "5");
    EXPECT_EQ(4u, Texts(ReadAll(first)).size());
    std::vector<std::string> t = Texts(ReadAll(second));
    ASSERT_EQ(1u, t.size());  // only the Minimal entry at verbosity 0
    EXPECT_EQ("5", t[0]);
}

TEST(SetupLog, WriteToMissingFolderReportsErrorAndKeepsEntries)
{
    vpu::SetupLog log;
    log.Start();
    std::string path = testing::TempDir() + "no_such_folder_xyz/sub/x.log";
    EXPECT_NE(0u, log.WriteToFile(path, 3));
    EXPECT_EQ(1u, log.Entries().size());

    // The buffered write ignores the failure and drops the entries all the same.
    log.EnableBufferedFile(path, 3, 1);
    log.Add(vpu::LogMinimal, vpu::LogGeneral, "x");
    EXPECT_TRUE(log.Entries().empty());
}

TEST(SetupLog, RenderRtf)
{
    const std::string header =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}"
        "{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red0\\green128\\blue0;\\red128\\green0\\blue0;}"
        "\\viewkind4\\f0\\fs20";
    vpu::SetupLog empty;
    EXPECT_EQ(header + "}", empty.RenderRtf(3, 0xFFFFFFFF));

    vpu::SetupLog log;
    log.Add(vpu::LogMinimal, vpu::LogGeneral, "C:\\Program Files\\x");
    log.Add(vpu::LogNormal, vpu::LogFile, "n");
    log.Add(vpu::LogVerbose, vpu::LogInternet, "v");
    log.Add(vpu::LogDebug, vpu::LogRegistry, "d {x");
    log.Add(5, 3, "odd");
    EXPECT_EQ(header + "}", log.RenderRtf(3, 0));

    std::string all = log.RenderRtf(9, 0xFFFFFFFF);
    std::regex entry("\\\\cf1 \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d (\\w+): \\\\b(\\\\cf\\d) (.*?)\\\\b0\\\\par");
    std::vector<std::string> seen;
    std::string body = all.substr(header.size(), all.size() - header.size() - 1);
    for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it)
        seen.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" + (*it)[3].str());
    std::vector<std::string> want = {
        "general|\\cf1|C:\\\\Program Files\\\\x", "file|\\cf2|n", "internet|\\cf3|v",
        "registry|\\cf4|d \\{x", "ini|\\cf1|odd",
    };
    EXPECT_EQ(want, seen);
    EXPECT_EQ('}', all.back());

    // Level and category filters.
    std::string some = log.RenderRtf(2, (1u << vpu::LogFile) | (1u << vpu::LogRegistry) | (1u << vpu::LogInternet));
    EXPECT_EQ(std::string::npos, some.find("Program Files"));
    EXPECT_NE(std::string::npos, some.find("file: \\b\\cf2 n"));
    EXPECT_NE(std::string::npos, some.find("internet: \\b\\cf3 v"));
    EXPECT_EQ(std::string::npos, some.find("registry:"));  // Debug above verbosity 2
}

// The log viewer renders and copies the log on the progress thread while the working
// thread adds to it: every reader sees a whole document of whole entries, in order.
TEST(SetupLog, ReadWhileWritten)
{
    vpu::SetupLog log;
    const int kCount = 20000;
    std::thread writer([&] {
        for (int i = 0; i < kCount; i++)
            log.AddFormat(vpu::LogNormal, vpu::LogPackage, "entry %d", i);
    });
    size_t last = 0;
    for (int round = 0; round < 200; round++) {
        std::vector<vpu::LogEntry> now = log.Entries();
        ASSERT_GE(now.size(), last);
        for (size_t i = 0; i < now.size(); i++)
            ASSERT_EQ("entry " + std::to_string(i), now[i].text);
        last = now.size();
        std::string rtf = log.RenderRtf(3, 0xFFFFFFFF);
        ASSERT_EQ('}', rtf.back());
    }
    writer.join();
    EXPECT_EQ((size_t)kCount, log.Entries().size());
    EXPECT_FALSE(log.Empty());
}
