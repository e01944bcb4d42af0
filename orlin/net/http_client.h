#pragma once
// HTTP client of the installer: fetches one address into a local file and posts the
// statistics report. Two transports: its own HTTP/1.0 client on Windows Sockets (direct,
// through an HTTP proxy or a SOCKS v4 proxy, answering a proxy's Basic demand itself) and
// the system library WinINet, loaded at run time, which also carries every "https://"
// address with its certificate checked. A GET follows a server's redirects (a few in a
// row, never from "https://" to "http://"). Addresses that begin with neither scheme are
// local or network paths and are copied.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "orlin/net/progress_reporter.h"
#include "vpu/result_codes.h"
#include "vpu/setup_log.h"

namespace orlin {

// (event, value, text) -> -1 asks the client to cancel. The client reports the display's
// own events (progress_reporter.h), as its comments there say.
typedef std::function<int(ProgressEvent event, int32_t value, const char* text)> ProgressCallback;
// Blocks the calling thread for the given milliseconds; tests inject their own.
typedef std::function<void(uint32_t milliseconds)> Sleeper;
// User texts by string id (status lines of the progress window).
typedef std::function<std::string(unsigned id)> TextSource;

// Authentication modes.
enum HttpAuthMode { AuthNone = 0, AuthBasic = 1, AuthSystem = 2 };

class HttpClient {
public:
    HttpClient();
    explicit HttpClient(vpu::SetupLog* log);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetLog(vpu::SetupLog* log) { log_ = log; }
    void SetProgress(ProgressCallback callback) { progress_ = std::move(callback); }
    void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    void SetTexts(TextSource texts) { texts_ = std::move(texts); }
    // Folder of the run's temporary files ("%TEMP%"); the system's temporary folder when empty.
    void SetTempFolder(const std::string& folder) { tempFolder_ = folder; }
    const std::string& TempFolder() const { return tempFolder_; }

    // Proxy mode (access type): -1 not set, 0 direct, 1 system Internet settings, 2 HTTP
    // proxy, 3 SOCKS v4. An empty host keeps the proxy host held; port 0 gives the
    // proxy's usual port (8080 for HTTP, 1080 for SOCKS). Logs the settings.
    void SetProxy(int mode, const std::string& host, uint16_t port);
    void GetProxy(int& mode, std::string& host, uint16_t& port) const;
    // Stores the proxy user name and password and computes the Basic credentials.
    void SetCredentials(const std::string& user, const std::string& password);
    void SetProxyAuth(const std::string& user, const std::string& password) { SetCredentials(user, password); }
    void GetCredentials(std::string& user, std::string& password) const;
    int ProxyMode() const { return proxyMode_; }
    const std::string& ProxyHost() const { return proxyHost_; }
    uint16_t ProxyPort() const { return proxyPort_; }
    const std::string& ProxyUser() const { return proxyUser_; }
    const std::string& ProxyPassword() const { return proxyPassword_; }
    // 0: true unless a proxy asked for authentication; 1: when "wininet.dll" is on the
    // search path; anything else: true.
    bool IsAccessAvailable(int mode) const;
    // True when the system's Internet library can be loaded.
    bool CanUseSystemSettings() const { return IsAccessAvailable(1); }
    int AuthMode() const { return authMode_; }
    // Test programs force the system library with AuthSystem; SetProxy resets it.
    void SetAuthMode(int mode) { authMode_ = mode; }
    bool ProxyAuthRequested() const { return proxyAuthRequested_; }

    // In the quiet modes nobody can cancel a transfer, so a server that stops sending for
    // the idle limit (seconds) breaks the attempt, which is then retried as any broken
    // transfer. 0 waits for ever; the limit applies only while quiet.
    void SetIdleLimit(uint32_t seconds) { idleLimit_ = seconds; }
    uint32_t IdleLimit() const { return idleLimit_; }
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // The update service's run: "the system's settings" are those of the user who asked
    // the service (handed over by it), not the service account's own. direct: that user
    // connects directly; else server and bypass as the user's Internet settings hold them.
    void SetAskersSystemSettings(bool direct, const std::string& server, const std::string& bypass)
    {
        askersSet_ = true;
        askersDirect_ = direct;
        askersServer_ = server;
        askersBypass_ = bypass;
    }
    // A run with system rights (the update service's): the machine account's own Windows
    // logon is never offered to a proxy. A proxy that asks for NTLM or Negotiate gets a
    // proxy-authentication failure; Basic credentials stored in the settings still work.
    void SetSystemRightsRun() { systemRights_ = true; }
    bool SystemRightsRun() const { return systemRights_; }
    // The system library's request flag for that: no logon of its own (INTERNET_FLAG_NO_AUTH)
    // in a run with system rights that has no stored credentials to give; else 0.
    unsigned long NoLogonFlag() const { return systemRights_ && proxyUser_.empty() ? 0x00040000ul : 0; }
    // The idle limit in force: 0 outside the quiet modes.
    uint32_t ActiveIdleLimit() const { return quiet_ ? idleLimit_ : 0; }
    // Largest body taken when the caller knows no size (definition files, server lists,
    // stamps); a longer one breaks the attempt. A known size is itself the limit.
    void SetUnsizedLimit(int64_t bytes) { unsizedLimit_ = bytes > 0 ? bytes : kDefaultUnsizedLimit; }
    int64_t UnsizedLimit() const { return unsizedLimit_; }
    // Body limit of a transfer for the size the caller expects (-1 when unknown).
    int64_t BodyLimit(int32_t expectedSize) const { return expectedSize >= 0 ? expectedSize : unsizedLimit_; }

    // The millisecond clock of the request limits (vpu/transfer_limits.h); tests inject
    // one that runs fast.
    void SetClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }
    uint32_t Now() const;
    // True when the last fetch ended because its server broke the request limits: the
    // downloader then leaves that server at once.
    bool LastFetchDroppedPeer() const { return droppedPeer_; }

    static constexpr uint32_t kDefaultIdleLimit = 300;
    static constexpr int64_t kDefaultUnsizedLimit = 16 << 20;

    // The last request, for messages and statistics.
    const std::string& LastHost() const { return lastHost_; }
    uint16_t LastPort() const { return lastPort_; }
    const std::string& LastPath() const { return lastPath_; }
    // HTTP status, SOCKS reply code or system error code of the last request.
    int LastHttpStatus() const { return lastHttpStatus_; }

    // Transfer counters of the run.
    int32_t TransferredFiles() const { return transferredFiles_; }
    int32_t TransferredBytes() const { return transferredBytes_; }
    int32_t TransferTimeMs() const { return transferTimeMs_; }

    // Fetches the address into the local path (expectedSize -1 when unknown). The local
    // file is replaced only by a complete transfer with status 200 to 299.
    vpu::Result FetchFile(const std::string& local, const std::string& url, int32_t expectedSize);
    // As FetchFile, into a part file that may hold the file's first bytes from an earlier
    // fetch that ended early: the request asks for the rest (Range), a 206 that continues
    // them is appended and a 200 starts the file again. On failure the part keeps what
    // arrived; on success it holds the whole body, which the caller checks (size and
    // signature) before it uses it. Only a fetch of a known size continues.
    vpu::Result FetchRest(const std::string& part, const std::string& url, int32_t expectedSize);
    // Where the body of the last successful fetch began: 0 for the whole file, else the
    // bytes kept from before that a 206 continued.
    int64_t LastResumedFrom() const { return resumedFrom_; }
    // Posts data (content type "qmtx4/stats"); status receives the HTTP status on success.
    // A redirect answer is not followed: it ends the post as an HTTP error.
    vpu::Result SendStats(const std::string& url, const void* data, size_t length, int* status);
    // The computer's host name and IPv4 address ("unknown" and "?.?.?.?" when not found).
    void GetLocalHostInfo(std::string& name, std::string& address);
    // Dotted address or name look-up (first address); 0xFFFFFFFF when it cannot be
    // resolved. Host byte order.
    uint32_t ResolveHost(const std::string& name);

    // Sends a code to the progress callback; 0 when none is set.
    int Report(ProgressEvent event, int32_t value, const char* text = nullptr);

    // The file a transfer writes into (orlin/net/http_sink.h).
    class Sink;
    // For the transports: a 2xx answer judged when its header is there. A sink that holds
    // kept bytes (the request asked for the rest) is emptied for a whole file, kept for a
    // 206 that continues it (vpu/http_range.h), or emptied with the transfer broken for
    // any other 206. Records where the body begins. Raises TransportError.
    void TakeRangeAnswer(Sink& sink, int status, const std::string& contentRange, int64_t contentLength);

private:
    struct WininetApi;

    void Log(int level, int category, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    void Pause(uint32_t milliseconds);
    // A user text of the string table (an IDS_ name); empty without a text source.
    std::string Text(unsigned id) const;
    void ReportStatus(unsigned id, const std::string& tail);
    std::string TempPath(const char* name) const;
    void ChooseProxyAuth(const std::string& lowerHeader);
    vpu::Result MapTransportCode(int code) const;

    vpu::Result Fetch(const std::string& local, const std::string& url, int32_t expectedSize, bool rest);
    vpu::Result GetInetFile(const std::string& local, const std::string& url, int32_t expectedSize, bool rest);

    vpu::Result CompatCopyFile(const std::string& local, const std::string& url, int32_t expectedSize);
    int HttpGetWinsock(const std::string& url, Sink& sink, int32_t expectedSize, std::string& header);
    int PostWinsock(const std::string& url, const void* data, size_t length, std::string& header);
    int HttpGetWininet(const std::string& url, Sink& sink, int32_t expectedSize);
    int PostWininet(const std::string& url, const void* data, size_t length);
    // True when the address goes through the system library: "https://", or a proxy
    // that demanded a scheme only the library answers.
    bool UsesSystemLibrary(const std::string& url) const;
    // After a redirect answer to a GET: the address to request next, or false with the
    // refusal logged.
    bool NextAfterRedirect(const std::string& url, int hop, std::string& next);
    // True, with the refusal logged, for an address that names a user name or password.
    bool RefusesUserInfo(const std::string& url);
    bool InitWinsock();
    void StopWinsock();
    // secure: for an "https://" address, which the library also opens for a direct
    // connection; for "http://" it opens only for the system settings and an HTTP proxy.
    bool InitWininet(bool secure);
    void UnloadWininet();

    vpu::SetupLog* log_ = nullptr;
    int lastHttpStatus_ = 0;
    std::string lastHost_, lastPath_;
    // The Location value of the last redirect answer (as sent, case kept).
    std::string redirectLocation_;
    uint16_t lastPort_ = 0;
    int32_t transferredFiles_ = 0, transferredBytes_ = 0, transferTimeMs_ = 0;
    bool proxyAuthRequested_ = false;
    int proxyMode_ = -1;
    bool askersSet_ = false, askersDirect_ = false;
    bool systemRights_ = false;
    std::string askersServer_, askersBypass_;
    int authMode_ = AuthNone;
    std::string proxyHost_;
    uint16_t proxyPort_ = 0;
    std::string proxyUser_, proxyPassword_;
    std::string basicCredentials_;
    ProgressCallback progress_;
    Sleeper sleeper_;
    TextSource texts_;
    std::string tempFolder_;
    bool winsockStarted_ = false;
    uint32_t idleLimit_ = kDefaultIdleLimit;
    bool quiet_ = false;
    int64_t unsizedLimit_ = kDefaultUnsizedLimit;
    // Where the body of the current transfer begins in its file, and of the last fetch.
    int64_t rangeStart_ = 0, resumedFrom_ = 0;
    WininetApi* wininet_ = nullptr;
    std::function<uint32_t()> clock_;
    bool droppedPeer_ = false;
};

}  // namespace orlin
