#pragma once
// Web addresses of the download servers: which scheme an address has, a file's address
// on a server, and the rules for following a server's redirect.
#include <string>

namespace vpu {

// "http://" and "https://" at the start, as written (lower case, as every address the
// client takes is compared).
bool IsHttpUrl(const std::string& url);
bool IsHttpsUrl(const std::string& url);
inline bool IsWebUrl(const std::string& url) { return IsHttpUrl(url) || IsHttpsUrl(url); }

// The address of a file on a server: base, one "/", path. A "/" that ends the base or
// starts the path is not doubled ("http://h/dir/" + "a" is "http://h/dir/a").
std::string JoinUrl(const std::string& base, const std::string& path);

// True when the address names a user ("http://user:password@host/"): the part between
// "://" and the path holds an "@". Such an address is never requested, as the name and
// password would travel in the clear and the host would be read wrongly.
bool HasUserInfo(const std::string& url);

// The address as log lines and status texts show it: a user part and a query (each may
// hold a secret) replaced by "...", as in "http://...@host/file?...".
std::string LoggedUrl(const std::string& url);

// A path with its "." and ".." segments removed (RFC 3986, section 5.2.4): "/a/b/../c/./d"
// is "/a/c/d"; ".." never climbs above the root.
std::string RemoveDotSegments(const std::string& path);

// Redirect answers that a GET follows: 301, 302, 303, 307 and 308.
bool IsRedirectStatus(int status);

const int kMaxRedirects = 5;

enum RedirectVerdict {
    RedirectFollow = 0,
    RedirectNoLocation,   // the answer names no target
    RedirectTooMany,      // more than kMaxRedirects in a row
    RedirectDowngrade,    // from "https://" to "http://"
    RedirectBadTarget,    // not an "http://" or "https://" address the client can request
    RedirectUserInfo      // the target names a user name or password
};

// Text of a verdict for log lines.
const char* RedirectVerdictText(RedirectVerdict verdict);

// Resolves a Location value against the address that answered: an absolute address, one
// that begins with "//" (the same scheme), with "/" (the same server) or a relative one
// (beside the answering file). The scheme's case is made lower, a fragment is dropped and
// the path's dot segments are removed. Empty when the value cannot be resolved.
std::string ResolveLocation(const std::string& from, const std::string& location);

// Checks the redirect number hop (1 for the first in a row) from one address to a
// Location value; on RedirectFollow target holds the address to request next. The target
// passes the checks of an original address: "http://" or "https://", a host, a port that
// is a number, no user part, no blank or control byte.
RedirectVerdict CheckRedirect(const std::string& from, const std::string& location, int hop, std::string& target);

}  // namespace vpu
