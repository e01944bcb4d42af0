// HTTP client: settings, the download of one file with its attempts, local copies and
// the statistics post.
#include <windows.h>

#include "orlin/net/http_client.h"

#include <cstdarg>
#include <cstdio>

#include "orlin/fs/file_ops.h"
#include "orlin/fs/file_util.h"
#include "orlin/net/http_sink.h"
#include "orlin/net/transport_errors.h"
#include "orlin/res/resource.h"
#include "vpu/base64.h"
#include "vpu/http_request.h"
#include "vpu/http_response.h"
#include "vpu/path_join.h"
#include "vpu/url.h"
#include "win32/file.h"
#include "win32/last_error.h"
#include "win32/system_library.h"

namespace orlin {

static bool SystemLibraryPresent()
{
    // Only the system folder's copy counts: the library is loaded from there alone.
    const std::string path = win32::SystemLibraryPath("wininet.dll");
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HttpClient::HttpClient() : HttpClient(nullptr) {}

HttpClient::HttpClient(vpu::SetupLog* log) : log_(log)
{
    proxyMode_ = SystemLibraryPresent() ? vpu::AccessSystem : vpu::AccessNotSet;
}

HttpClient::~HttpClient()
{
    UnloadWininet();
    StopWinsock();
}

void HttpClient::Log(int level, int category, const char* format, ...)
{
    if (!log_)
        return;
    va_list ap;
    va_start(ap, format);
    log_->AddFormatV(level, category, format, ap);
    va_end(ap);
}

int HttpClient::Report(ProgressEvent event, int32_t value, const char* text)
{
    return progress_ ? progress_(event, value, text) : 0;
}

void HttpClient::Pause(uint32_t milliseconds)
{
    if (sleeper_)
        sleeper_(milliseconds);
    else
        Sleep(milliseconds);
}

std::string HttpClient::Text(unsigned id) const { return texts_ ? texts_(id) : std::string(); }

void HttpClient::ReportStatus(unsigned id, const std::string& tail)
{
    Report(ProgressLine1, 0, (Text(id) + tail).c_str());
}

std::string HttpClient::TempPath(const char* name) const
{
    return TempFilePath(tempFolder_, name);
}

void HttpClient::SetProxy(int mode, const std::string& host, uint16_t port)
{
    proxyMode_ = mode;
    authMode_ = AuthNone;
    UnloadWininet();
    switch (mode) {
    case vpu::AccessSystem:
        authMode_ = AuthSystem;
        break;
    case vpu::AccessHttpProxy:
    case vpu::AccessSocks4:
        if (!host.empty()) {
            proxyHost_ = host;
            proxyPort_ = port ? port : (mode == vpu::AccessHttpProxy ? 8080 : 1080);
        }
        break;
    case vpu::AccessNotSet:
        if (!host.empty()) {
            proxyHost_ = host;
            proxyPort_ = port;
        }
        break;
    default:
        break;
    }
    if (!proxyHost_.empty())
        Log(vpu::LogNormal, vpu::LogInternet, "TAVLET: Proxy %s:%d", proxyHost_.c_str(), (int)proxyPort_);
    Log(vpu::LogNormal, vpu::LogInternet, "TAVLET: Type: %d", proxyMode_);
    Log(vpu::LogNormal, vpu::LogInternet, "TAVLET: Auth: %d", authMode_);
    if (!proxyUser_.empty())
        Log(vpu::LogNormal, vpu::LogInternet, "TAVLET: Proxy l/p: %s/***", proxyUser_.c_str());
}

void HttpClient::GetProxy(int& mode, std::string& host, uint16_t& port) const
{
    mode = proxyMode_;
    host = proxyHost_;
    port = proxyPort_;
}

void HttpClient::SetCredentials(const std::string& user, const std::string& password)
{
    proxyUser_ = user;
    proxyPassword_ = password;
    basicCredentials_ = vpu::Base64Encode(user + ":" + password);
}

void HttpClient::GetCredentials(std::string& user, std::string& password) const
{
    user = proxyUser_;
    password = proxyPassword_;
}

bool HttpClient::IsAccessAvailable(int mode) const
{
    if (mode == vpu::AccessDirect)
        return !proxyAuthRequested_;
    if (mode == vpu::AccessSystem)
        return SystemLibraryPresent();
    return true;
}

void HttpClient::ChooseProxyAuth(const std::string& lowerHeader)
{
    if (vpu::ProxyOffersBasic(lowerHeader)) {
        authMode_ = AuthBasic;
        return;
    }
    // The system library would answer with the logon of the account this runs as: in a
    // run with system rights, the machine's own.
    if (systemRights_) {
        Log(vpu::LogMinimal, vpu::LogInternet, "ERROR:ProxyAuth, the proxy asks for a Windows logon, not Basic "
            "credentials; a run with system rights never offers the machine account's logon");
        return;
    }
    authMode_ = AuthSystem;
}

vpu::Result HttpClient::MapTransportCode(int code) const
{
    switch (code) {
    case TransportOk:
        return vpu::kOk;
    case TransportBadStatus:
        if (lastHttpStatus_ == 407 || lastHttpStatus_ == 93)
            return vpu::kProxyAuthNeeded;
        if ((lastHttpStatus_ >= 500 && lastHttpStatus_ <= 599) || lastHttpStatus_ == 91 || lastHttpStatus_ == 92)
            return vpu::kCannotConnect;
        return vpu::kHttpError;
    case TransportNoConnection:
    case TransportBroken:
    case TransportDropped:
        return vpu::kCannotConnect;
    case TransportDamaged:
        return vpu::kBrokenPackage;
    default:
        return (vpu::Result)lastHttpStatus_;
    }
}

uint32_t HttpClient::Now() const
{
    return clock_ ? clock_() : (uint32_t)GetTickCount();
}

vpu::Result HttpClient::FetchFile(const std::string& local, const std::string& url, int32_t expectedSize)
{
    return Fetch(local, url, expectedSize, false);
}

vpu::Result HttpClient::FetchRest(const std::string& part, const std::string& url, int32_t expectedSize)
{
    return Fetch(part, url, expectedSize, true);
}

vpu::Result HttpClient::Fetch(const std::string& local, const std::string& url, int32_t expectedSize, bool rest)
{
    std::string name = vpu::UrlFileName(url);
    resumedFrom_ = 0;
    if (Report(ProgressLine1, 0, (Text(IDS_DOWNLOADING_FILE) + " " + name).c_str()) == -1)
        return vpu::kErrCancelled;
    DWORD start = GetTickCount();
    vpu::Result result = vpu::IsWebUrl(url) ? GetInetFile(local, url, expectedSize, rest)
                                            : CompatCopyFile(local, url, expectedSize);
    if (result != vpu::kOk)
        return result;
    int64_t size;
    if (FileSize(local, size)) {
        // A continued transfer fetched only the bytes after those kept.
        transferredFiles_ += 1;
        transferredBytes_ += (int32_t)(size - resumedFrom_);
        transferTimeMs_ += (int32_t)(GetTickCount() - start);
    }
    if (Report(ProgressLine1, 0, (Text(IDS_FILE_DOWNLOADED) + " " + name).c_str()) == -1)
        return vpu::kErrCancelled;
    return vpu::kOk;
}

vpu::Result HttpClient::CompatCopyFile(const std::string& local, const std::string& url, int32_t expectedSize)
{
    std::string source = LocalPathOfUrl(url);
    if (!CopyFileA(source.c_str(), local.c_str(), FALSE)) {
        uint32_t e = win32::LastError();
        Log(vpu::LogVerbose, vpu::LogGeneral, "compatCopyFile( %s, %s ) failed with error 0x%08X", source.c_str(),
            local.c_str(), e);
        return e;
    }
    if (Report(ProgressBytesDelta, expectedSize) == -1)
        return vpu::kErrCancelled;
    return vpu::kOk;
}

namespace {

// Owns the temporary file of a download.
class TempFile {
public:
    explicit TempFile(const std::string& path) : path_(path) {}
    ~TempFile() { Close(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool Create()
    {
        DeleteFileA(path_.c_str());
        return file_.CreateAlways(path_, GENERIC_READ | GENERIC_WRITE);
    }
    HANDLE Get() const { return file_.Get(); }
    void Close() { file_.Close(); }
    // Opens a part file to continue it: its bytes stay. A link in its place is removed and
    // a new file made, so the transfer never writes through a link it did not make.
    bool OpenPart()
    {
        const DWORD share = 0, flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
        if (file_.Open(path_, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS, flags)) {
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileInformationByHandle(file_.Get(), &info) &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
                return true;
            file_.Close();
        }
        DeleteFileA(path_.c_str());
        return file_.Open(path_, GENERIC_READ | GENERIC_WRITE, share, CREATE_NEW, flags);
    }
    // Bytes the file holds; 0 when it cannot be told.
    int64_t Size() const
    {
        LARGE_INTEGER size;
        return GetFileSizeEx(file_.Get(), &size) ? size.QuadPart : 0;
    }
    void Delete()
    {
        Close();
        DeleteFileA(path_.c_str());
    }

private:
    std::string path_;
    win32::File file_;
};

// The end of a fetch that failed: a part file keeps the bytes a later fetch can continue,
// anything else is deleted.
vpu::Result CloseOrDelete(TempFile& temp, bool rest, int64_t kept, vpu::Result result)
{
    if (rest && kept > 0)
        temp.Close();
    else
        temp.Delete();
    return result;
}

}  // namespace

vpu::Result HttpClient::GetInetFile(const std::string& local, const std::string& url, int32_t expectedSize,
                                    bool rest)
{
    droppedPeer_ = false;
    // A continued fetch writes into the part file itself, so that what arrived before a
    // break stays for the next attempt, in this run or the next. Only a fetch of a known
    // size continues: a kept start as long as the file or longer is none of it.
    std::string tempPath = rest ? local : TempPath("dld1.tmp");
    TempFile temp(tempPath);
    if (!(rest ? temp.OpenPart() : temp.Create())) {
        uint32_t e = win32::LastError();
        Log(vpu::LogMinimal, vpu::LogPackage, "ERROR:GetInetFile, CreateFile( \"%s\") returned 0x%08X", tempPath.c_str(),
            e);
        return e;
    }
    int64_t kept = rest && expectedSize > 0 ? temp.Size() : 0;
    if (kept >= expectedSize)
        kept = 0;
    if (Report(ProgressRememberBytes, 0) == -1)
        return CloseOrDelete(temp, rest, kept, vpu::kErrCancelled);
    Sink sink(temp.Get(), expectedSize >= 0 ? expectedSize : -1);
    int code = TransportOk;
    // The address asked for now: the original, or where the server sent the client.
    std::string current = url;
    int redirects = 0;
    for (int attempt = 0; attempt < 5; attempt++) {
        uint32_t error = 0;
        // A sized transfer that broke keeps its bytes and asks for the rest next time.
        if (!sink.ResumeAt(kept, error)) {
            temp.Delete();
            return error;
        }
        if (kept > 0)
            Log(vpu::LogNormal, vpu::LogInternet, "GetInetFile: asking for the rest of '%s' from byte %lld",
                vpu::LoggedUrl(current).c_str(), (long long)kept);
        std::string header;
        const bool secure = vpu::IsHttpsUrl(current);
        if (RefusesUserInfo(current))
            code = TransportNoConnection;
        else
            code = UsesSystemLibrary(current) ? HttpGetWininet(current, sink, expectedSize)
                                              : HttpGetWinsock(current, sink, expectedSize, header);
        if (code == TransportOk)
            resumedFrom_ = rangeStart_;
        // What arrived before a break (or a cancel) stays for the next attempt; an answer
        // that wrote nothing leaves the kept start as it was.
        const int64_t before = kept;
        kept = 0;
        if (expectedSize > 0 && (code == TransportBroken || code == TransportCancelled)) {
            uint32_t keepError = 0;
            if (sink.Keep(keepError) && sink.Written() < expectedSize)
                kept = sink.Written();
        } else if (expectedSize > 0 && code != TransportOk && sink.Written() == before) {
            kept = before;
        }
        if (code == TransportBadStatus && lastHttpStatus_ == 416 && before > 0) {
            // The server holds no byte after the kept ones: they are not of its file.
            Log(vpu::LogNormal, vpu::LogInternet, "GetInetFile: '%s' answered 416 to the rest; fetching it whole",
                vpu::LoggedUrl(current).c_str());
            kept = 0;
            continue;
        }
        if (code == TransportBadStatus && vpu::IsRedirectStatus(lastHttpStatus_)) {
            // A redirect is not an attempt of its own: the next address is asked at once.
            std::string next;
            if (NextAfterRedirect(current, ++redirects, next)) {
                current = next;
                attempt--;
                continue;
            }
        }
        bool again = false, pause = false;
        if (code == TransportNoConnection) {
            ReportStatus(IDS_CANNOT_CONNECT, "");
        } else if (code == TransportBroken) {
            ReportStatus(IDS_CONNECTION_RETRYING, " " + vpu::LoggedUrl(current));
            again = pause = true;
        } else if (code == TransportBadStatus) {
            char number[16];
            snprintf(number, sizeof number, " %03d", lastHttpStatus_);
            ReportStatus(IDS_HTTP_ERROR, number);
            if (lastHttpStatus_ == 407) {
                // The system library answers a proxy itself on "https://"; only the
                // socket transport's demand chooses the scheme.
                if (authMode_ == AuthNone && !secure) {
                    ChooseProxyAuth(header);
                    again = !proxyUser_.empty();
                }
                proxyAuthRequested_ = true;
            }
        } else if (code == TransportCancelled) {
            return CloseOrDelete(temp, rest, kept, vpu::kErrCancelled);
        } else if (code == TransportDropped) {
            ReportStatus(IDS_CANNOT_CONNECT, "");
            droppedPeer_ = true;
        }
        if (!again)
            break;
        if (Report(ProgressPercent, 0) == -1)
            return CloseOrDelete(temp, rest, kept, vpu::kErrCancelled);
        if (pause)
            Pause(5000);
    }
    // A proxy demanded a scheme that only the system library answers, but the access type
    // gives that library no way to open (direct or SOCKS): the proxy's demand is the
    // cause, so the user hears that authentication is needed, not that a call failed.
    if (code == TransportStartFailed && proxyAuthRequested_ && authMode_ == AuthSystem &&
        proxyMode_ != vpu::AccessSystem && proxyMode_ != vpu::AccessHttpProxy)
        return CloseOrDelete(temp, rest, kept, vpu::kProxyAuthNeeded);
    if (code != TransportOk)
        return CloseOrDelete(temp, rest, kept, MapTransportCode(code));
    temp.Close();
    if (rest)
        return vpu::kOk;
    // The old file at the local path stays until the new one has replaced it.
    if (uint32_t e = ReplaceByRename(tempPath, local)) {
        DeleteFileA(tempPath.c_str());
        if (e == ERROR_FILE_NOT_FOUND)
            return vpu::kErrFileNotFound;
        Log(vpu::LogMinimal, vpu::LogPackage, "ERROR:GetInetFile, _trename( \"%s\", \"%s\" ) ERROR_ACCESS_DENIED",
            tempPath.c_str(), local.c_str());
        return vpu::kErrAccessDenied;
    }
    return vpu::kOk;
}

bool HttpClient::UsesSystemLibrary(const std::string& url) const
{
    return authMode_ == AuthSystem || vpu::IsHttpsUrl(url);
}

bool HttpClient::NextAfterRedirect(const std::string& url, int hop, std::string& next)
{
    vpu::RedirectVerdict verdict = vpu::CheckRedirect(url, redirectLocation_, hop, next);
    if (verdict == vpu::RedirectFollow) {
        Log(vpu::LogNormal, vpu::LogInternet, "Redirect %d (%d) from '%s' to '%s'", hop, lastHttpStatus_,
            vpu::LoggedUrl(url).c_str(), vpu::LoggedUrl(next).c_str());
        return true;
    }
    // The refused value is the server's: control bytes in it would break the log's lines.
    std::string shown = vpu::LoggedUrl(redirectLocation_);
    for (char& c : shown)
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    Log(vpu::LogMinimal, vpu::LogInternet, "ERROR:Redirect (%d) from '%s' to '%s' refused: %s", lastHttpStatus_,
        vpu::LoggedUrl(url).c_str(), shown.c_str(), vpu::RedirectVerdictText(verdict));
    return false;
}

bool HttpClient::RefusesUserInfo(const std::string& url)
{
    if (!vpu::HasUserInfo(url))
        return false;
    Log(vpu::LogMinimal, vpu::LogInternet, "ERROR:Address '%s' names a user name or password; refused",
        vpu::LoggedUrl(url).c_str());
    return true;
}

vpu::Result HttpClient::SendStats(const std::string& url, const void* data, size_t length, int* status)
{
    int code = TransportOk;
    for (int attempt = 0; attempt < 5; attempt++) {
        std::string header;
        if (RefusesUserInfo(url)) {
            code = TransportNoConnection;
            break;
        }
        code = UsesSystemLibrary(url) ? PostWininet(url, data, length) : PostWinsock(url, data, length, header);
        if (code == TransportNoConnection) {
            ReportStatus(IDS_CANNOT_CONNECT, "");
            break;
        }
        if (code != TransportBadStatus)
            break;
        char number[16];
        snprintf(number, sizeof number, " %03d", lastHttpStatus_);
        ReportStatus(IDS_HTTP_ERROR, number);
        if (lastHttpStatus_ != 407)
            break;
        bool wasNone = authMode_ == AuthNone && !vpu::IsHttpsUrl(url);
        if (wasNone)
            ChooseProxyAuth(header);
        proxyAuthRequested_ = true;
        if (!wasNone || proxyUser_.empty())
            break;
    }
    switch (code) {
    case TransportOk:
        if (status)
            *status = lastHttpStatus_;
        return vpu::kOk;
    case TransportBadStatus:
    case TransportNoConnection:
    case TransportBroken:
        return MapTransportCode(code);
    default:
        return code == TransportCancelled ? vpu::kErrCancelled : (vpu::Result)lastHttpStatus_;
    }
}

}  // namespace orlin
