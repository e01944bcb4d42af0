#pragma once
// HTTP client of the installer. This header starts with the proxy settings and the
// data of the last request that the settings store and the message macros read;
// the transports are added beside them.
#include <cstdint>
#include <string>

namespace orlin {

class HttpClient {
public:
    // Proxy mode: -1 not set, 0 direct, 1 system Internet settings, 2 HTTP proxy, 3 SOCKS v4.
    void SetProxy(int mode, const std::string& host, uint16_t port) { proxyMode_ = mode; proxyHost_ = host; proxyPort_ = port; }
    void SetProxyAuth(const std::string& user, const std::string& password) { proxyUser_ = user; proxyPassword_ = password; }
    int ProxyMode() const { return proxyMode_; }
    const std::string& ProxyHost() const { return proxyHost_; }
    uint16_t ProxyPort() const { return proxyPort_; }
    const std::string& ProxyUser() const { return proxyUser_; }
    const std::string& ProxyPassword() const { return proxyPassword_; }
    // True when the system's Internet library can be loaded.
    bool CanUseSystemSettings() const { return true; }

    // The last request, for messages and statistics.
    const std::string& LastHost() const { return lastHost_; }
    uint16_t LastPort() const { return lastPort_; }
    const std::string& LastPath() const { return lastPath_; }
    int LastHttpStatus() const { return lastHttpStatus_; }

    // Transfer counters of the run.
    int32_t TransferredFiles() const { return transferredFiles_; }
    int32_t TransferredBytes() const { return transferredBytes_; }
    int32_t TransferTimeMs() const { return transferTimeMs_; }

private:
    int proxyMode_ = -1;
    std::string proxyHost_;
    uint16_t proxyPort_ = 0;
    std::string proxyUser_, proxyPassword_;
    std::string lastHost_, lastPath_;
    uint16_t lastPort_ = 0;
    int lastHttpStatus_ = 0;
    int32_t transferredFiles_ = 0, transferredBytes_ = 0, transferTimeMs_ = 0;
};

}  // namespace orlin
