#include <winsock2.h>
#include <windows.h>

#include "orlin/driver/message_macros.h"

#include <cstdio>
#include <ctime>

#include "orlin/config/setup_context.h"
#include "orlin/driver/number_format.h"
#include "orlin/net/http_client.h"
#include "orlin/net/server_list.h"
#include "vpu/text_replace.h"

#ifndef INSTALLER_BUILD
#define INSTALLER_BUILD 3
#endif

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
    if (const HttpClient* http = ctx.Services().http) {
        f.host = http->LastHost();
        f.port = http->LastPort();
        f.path = http->LastPath();
        f.httpStatus = http->LastHttpStatus();
        f.files = http->TransferredFiles();
        f.bytes = http->TransferredBytes();
        f.timeMs = http->TransferTimeMs();
    }
    if (const ServerList* servers = ctx.Services().servers)
        f.serverCount = servers->ServerCount();
    f.resolve = LookUpIpv4;
    return f;
}

static std::string Num(const char* fmt, long v)
{
    char buf[32];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string ExpandMessageMacros(const MessageFacts& f, const std::string& text)
{
    using vpu::ReplaceAll;
    std::string t = text;
    bool known = f.internetSource && !f.host.empty();
    t = ReplaceAll(t, "%ROPATH%", f.installFolder);
    t = ReplaceAll(t, "%CURR_SERV_NAME%", known ? f.host : "unknown");
    t = ReplaceAll(t, "%CURR_SERV_PORT%", Num("%ld", (long)f.port));
    if (t.find("%CURR_SERV_IP%") != std::string::npos) {  // look the name up only when asked
        std::string ip = known && f.resolve ? f.resolve(f.host) : std::string();
        t = ReplaceAll(t, "%CURR_SERV_IP%", ip.empty() ? "unknown" : ip);
    }
    t = ReplaceAll(t, "%CURR_SERV_URL%", f.path);
    t = ReplaceAll(t, "%DLD_FILES%", Num("%d", f.files));
    t = ReplaceAll(t, "%DLD_BYTES%", Num("%d", f.bytes));
    if (t.find("%DLD_KBYTES%") != std::string::npos)
        t = ReplaceAll(t, "%DLD_KBYTES%", FormatUserNumber((double)f.bytes / 1024.0, 2));
    t = ReplaceAll(t, "%DLD_TIME_MS%", Num("%d", f.timeMs / 1000));
    t = ReplaceAll(t, "%HTTP_CODE%", Num("%d", f.httpStatus));
    t = ReplaceAll(t, "%DLD_TIME%", FormatShortDuration((uint32_t)f.timeMs / 1000));
    t = ReplaceAll(t, "%SERVERS_COUNT%", Num("%d", f.serverCount));
    t = ReplaceAll(t, "%SETUP_VER_OLD%", Num("%ld", (long)f.oldVersion));
    t = ReplaceAll(t, "%SETUP_VER%", Num("%d", INSTALLER_BUILD));
    if (t.find("%TIME_NOW%") != std::string::npos) {
        time_t now = time(nullptr);
        char date[128] = "";
        if (struct tm* lt = localtime(&now))
            strftime(date, sizeof date, "%x", lt);
        t = ReplaceAll(t, "%TIME_NOW%", date);
    }
    return t;
}

std::string ExpandMessageMacros(SetupContext& ctx, const std::string& text)
{
    if (text.find('%') == std::string::npos)
        return text;
    return ExpandMessageMacros(CollectMessageFacts(ctx), text);
}

}  // namespace orlin
