#include <winsock2.h>
#include <windows.h>

#include "orlin/config/message_macros.h"

#include <cstdio>
#include <ctime>

#include "orlin/config/installer_build.h"
#include "orlin/config/setup_context.h"
#include "orlin/config/number_format.h"
#include "vpu/text_replace.h"


namespace orlin {

std::string LookUpIpv4(const std::string& host)
{
    if (host.empty())
        return std::string();
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0)
        return std::string();
    std::string out;
    hostent* he = gethostbyname(host.c_str());
    if (he && he->h_addrtype == AF_INET && he->h_length == 4 && he->h_addr_list && he->h_addr_list[0]) {
        const unsigned char* a = (const unsigned char*)he->h_addr_list[0];
        char buf[32];
        snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
        out = buf;
    }
    WSACleanup();
    return out;
}

std::string FormatShortDuration(uint32_t seconds)
{
    unsigned s = seconds % 3600;
    char buf[32];
    if (s >= 60)
        snprintf(buf, sizeof buf, "%u:%02u", s / 60, s % 60);
    else
        snprintf(buf, sizeof buf, "%u s", s);
    return buf;
}

MessageFacts CollectMessageFacts(SetupContext& ctx)
{
    MessageFacts f;
    f.installFolder = ctx.installFolder;
    f.internetSource = ctx.installSource == SourceInet;
    f.oldVersion = ctx.oldVersion;
    if (NetworkState* network = ctx.Stores().network)
        network->FillFacts(f);
    f.resolve = LookUpIpv4;
    return f;
}

static std::string Num(const char* fmt, long v)
{
    char buf[32];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Each macro replaces its occurrences in the given text; what a replacement puts in (an
// install folder or a host name may hold a "%") is never scanned by the later macros.
std::string ExpandMessageMacros(const MessageFacts& f, const std::string& text)
{
    vpu::MacroText t(text);
    bool known = f.internetSource && !f.host.empty();
    t.Replace("%ROPATH%", f.installFolder);
    t.Replace("%CURR_SERV_NAME%", known ? f.host : "unknown");
    t.Replace("%CURR_SERV_PORT%", Num("%ld", (long)f.port));
    if (t.Has("%CURR_SERV_IP%")) {  // look the name up only when asked
        std::string ip = known && f.resolve ? f.resolve(f.host) : std::string();
        t.Replace("%CURR_SERV_IP%", ip.empty() ? "unknown" : ip);
    }
    t.Replace("%CURR_SERV_URL%", f.path);
    t.Replace("%DLD_FILES%", Num("%d", f.files));
    t.Replace("%DLD_BYTES%", Num("%d", f.bytes));
    if (t.Has("%DLD_KBYTES%"))
        t.Replace("%DLD_KBYTES%", FormatUserNumber((double)f.bytes / 1024.0, 2));
    t.Replace("%DLD_TIME_MS%", Num("%d", f.timeMs / 1000));
    t.Replace("%HTTP_CODE%", Num("%d", f.httpStatus));
    t.Replace("%DLD_TIME%", FormatShortDuration((uint32_t)f.timeMs / 1000));
    t.Replace("%SERVERS_COUNT%", Num("%d", f.serverCount));
    t.Replace("%SETUP_VER_OLD%", Num("%ld", (long)f.oldVersion));
    t.Replace("%SETUP_VER%", Num("%d", kInstallerBuild));
    if (t.Has("%TIME_NOW%")) {
        time_t now = time(nullptr);
        char date[128] = "";
        if (struct tm* lt = localtime(&now))
            strftime(date, sizeof date, "%x", lt);
        t.Replace("%TIME_NOW%", date);
    }
    return t.Text();
}

std::string ExpandMessageMacros(SetupContext& ctx, const std::string& text)
{
    if (text.find('%') == std::string::npos)
        return text;
    return ExpandMessageMacros(CollectMessageFacts(ctx), text);
}

}  // namespace orlin
